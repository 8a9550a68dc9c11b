/*
 * Implements the process-wide State singleton: slot numbers, session and object handle tables, and
 * shared container objects. Its methods take no lock themselves; callers hold State::mutex around
 * them. Handle counters only grow, and object handles are mapped in both directions, so an
 * ObjectId seen again gets its earlier handle.
 */
#include "sim/ukey/pkcs11/state.h"

#include "sim/ukey/store/faults.h"
#include "sim/ukey/store/key_store.h"
#include "sim/ukey/pkcs11/guarded.h"

namespace ukey::p11 {

Operation::~Operation() {
  EVP_MD_CTX_free(digest);
}

State& State::Get() {
  // Allocated and never freed, so the state stays usable during static destruction.
  static auto* state = new State();
  return *state;
}

namespace {
int g_anchor;  // one per copy of the module, at that copy's own address
}  // namespace

// Handles of different copies of the module (one per vendor name) in one
// process start from the copies' own addresses, megabytes apart, so that a
// handle given to the wrong copy is refused rather than taken for one of its
// own.
State::State() {
  // Clears the low 12 bits of the anchor's address. For example, an anchor at 0x7f12345678 gives
  // base 0x7f12345000, a first session handle of 0x7f12345101 and a first object handle of
  // 0x7f123c5001.
  auto base = static_cast<CK_ULONG>(reinterpret_cast<uintptr_t>(&g_anchor) & ~uintptr_t{0xfff});
  nextSession_ = base + 0x100;
  nextObject_ = base + 0x80000;
}

CK_SLOT_ID State::SlotOf(const std::string& serial) {
  auto it = slots_.find(serial);
  if (it != slots_.end()) return it->second;
  // The first serial seen gets slot 1 and the next gets 2. Entries are never removed, so a number
  // is never reused.
  slots_[serial] = nextSlot_;
  return nextSlot_++;
}

std::optional<std::string> State::SerialOf(CK_SLOT_ID slot) const {
  for (const auto& [serial, id] : slots_)
    if (id == slot) return serial;
  return std::nullopt;
}

CK_SESSION_HANDLE State::AddSession(CK_SLOT_ID slot, token::Application app, bool rw) {
  CK_SESSION_HANDLE h = ++nextSession_;
  sessions_[h] = std::make_shared<Session>(h, slot, std::move(app), rw);
  return h;
}

std::shared_ptr<Session> State::FindSession(CK_SESSION_HANDLE h) const {
  auto it = sessions_.find(h);
  return it == sessions_.end() ? nullptr : it->second;
}

std::shared_ptr<Session> State::RemoveSession(CK_SESSION_HANDLE h) {
  auto it = sessions_.find(h);
  if (it == sessions_.end()) return nullptr;
  auto s = it->second;
  sessions_.erase(it);
  return s;
}

std::vector<std::shared_ptr<Session>> State::SessionsOf(CK_SLOT_ID slot) const {
  std::vector<std::shared_ptr<Session>> out;
  for (const auto& [h, s] : sessions_)
    if (s->slot == slot) out.push_back(s);
  return out;
}

std::vector<std::shared_ptr<Session>> State::AllSessions() const {
  std::vector<std::shared_ptr<Session>> out;
  for (const auto& [h, s] : sessions_) out.push_back(s);
  return out;
}

void State::ClearSessions() {
  sessions_.clear();
}

// Entries are never erased, so an ObjectId keeps the same handle for the life of the process.
CK_OBJECT_HANDLE State::HandleOf(const ObjectId& id) {
  auto it = handles_.find(id);
  if (it != handles_.end()) return it->second;
  CK_OBJECT_HANDLE h = ++nextObject_;
  handles_[id] = h;
  objects_[h] = id;
  return h;
}

std::optional<ObjectId> State::ObjectOf(CK_OBJECT_HANDLE h) const {
  auto it = objects_.find(h);
  if (it == objects_.end()) return std::nullopt;
  return it->second;
}

std::shared_ptr<token::Container> State::ContainerFor(const token::Application& app,
                                                      const std::string& name) {
  std::string key = app.device().Serial() + "/" + std::to_string(app.device().Insertion()) +
                    "/" + app.Name() + "/" + name;
  auto& slot = containers_[key];
  if (!slot) slot = std::make_shared<token::Container>(app, name);
  return slot;
}

CK_RV InjectedFault(const char* name) {
  return store::FaultList(store::KeyStore::DefaultRoot()).Take(name);
}

bool Initialized() {
  State& s = State::Get();
  std::lock_guard<std::mutex> g(s.mutex);
  return s.initialized;
}

}  // namespace ukey::p11
