// CWebBridge: the assistant's local HTTP listener through which a web page on
// the same computer hands it a job. A POST's body (JSON in UTF-8) is brought
// into the ANSI code page and handed to the host, which handles it on the
// main window's thread; the page then gets the fixed acknowledgement. Any
// other method gets the company-name answer.
#pragma once

#include <mutex>
#include <string>

struct mg_context;
struct mg_connection;

// Where the jobs go: the main window, through its hand-over message.
class BridgeHost {
 public:
  virtual ~BridgeHost() = default;
  // Called on a listener thread, one job at a time; returns once the job's
  // first steps have run.
  virtual void HandOver(const std::string& ansiBody) = 0;
};

class CWebBridge {
 public:
  explicit CWebBridge(BridgeHost& host) : host_(host) {}
  ~CWebBridge() { Stop(); }
  CWebBridge(const CWebBridge&) = delete;
  CWebBridge& operator=(const CWebBridge&) = delete;

  // Binds 127.0.0.1:`port` ("0": any free port) and serves from the
  // library's own threads; false when the port cannot be had.
  bool Start(const std::string& port);
  void Stop();
  bool Running() const { return context_ != nullptr; }
  // The port bound, 0 when not running.
  int Port() const;

  // Largest body handed over; a longer one is refused with 413.
  static constexpr size_t kMaxBodyBytes = 1u << 20;
  // A connection that sends nothing for this long is closed.
  static constexpr int kRequestTimeoutMs = 10000;

 private:
  static int OnRequest(mg_connection* connection);
  void Serve(mg_connection* connection);

  BridgeHost& host_;
  mg_context* context_ = nullptr;
  std::mutex jobLock_;  // one job at a time
};

// The bridge's port: "51558", or ORVA_BRIDGE_PORT when it holds a port
// number (tests run several assistants at once; "0" takes any free port).
std::string WebBridgePort();
