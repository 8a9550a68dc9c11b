/*
 * Shows a modal certificate picker over the user's MY store and gives back the chosen certificate
 * with its key container and provider. ChooseCspCertificate obtains a window runtime, copies the
 * plugged keys' provider certificates into MY, and runs the dialog. OnInitDialog fills rows_ and
 * the list in the same order, so a list index is also an index into rows_. On OK, OnCommand copies
 * the selected row into choice_. The view button and a double click write the selected certificate
 * to a temporary file and open it in the system's viewer.
 */
#include "control/devices/cert_select_dlg.h"

#include <openssl/x509v3.h>

#include <cstdio>
#include <ctime>
#include <optional>

#include "control/cms/certificate_text.h"
#include "platform/certstore/cert_store.h"
#include "platform/certstore/propagation.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/ui/runtime.h"
#include "platform/ui/services.h"
#include "platform/ui/ui_clock.h"

namespace qelmor {

namespace ui = platform::ui;

namespace {

constexpr const char* kTitle = "请选择证书";
constexpr const char* kNoStore = "打开MY容器失败!";
constexpr const char* kChooseOne = "请选择证书";

// Key usage bits of the first byte.
constexpr uint32_t kDigitalSignature = 0x80;
constexpr uint32_t kDataEncipherment = 0x10;

// X509_get_key_usage returns all bits set when the certificate has no key usage extension, so such
// a certificate fits either kind. Kind 2 tests digitalSignature (0x80), and any other kind tests
// dataEncipherment (0x10).
bool FitsUse(X509* cert, int kind) {
  uint32_t usage = X509_get_key_usage(cert);  // all bits without the extension
  return (usage & (kind == 2 ? kDigitalSignature : kDataEncipherment)) != 0;
}

// The end of validity as a local date.
std::string EndDate(X509* cert) {
  // notAfter is read as UTC, converted with timegm, and shown as a date in the local zone, so near
  // midnight the shown date can differ from the UTC date. The result is empty when the time cannot
  // be parsed.
  struct tm utc = {};
  if (ASN1_TIME_to_tm(X509_get0_notAfter(cert), &utc) != 1) return {};
  time_t t = timegm(&utc);
  struct tm local = {};
  localtime_r(&t, &local);
  char text[48];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  return text;
}

// A function-local static exists before any caller sets it, whatever the order of static
// initialisation.
DialogBackendMaker& BackendMaker() {
  static DialogBackendMaker maker;
  return maker;
}

// The process's window runtime: its own, else one made once for the
// dialog and kept (a toolkit is set up once per process).
ui::Runtime* DialogRuntime() {
  // A runtime the host already runs is reused and is not owned here.
  if (ui::Runtime* current = ui::Runtime::Current()) return current;
  // made lasts until the process exits. It is created on a call that finds no current runtime and
  // a maker that yields a backend; a maker that yields none is tried again on the next call.
  static std::unique_ptr<ui::Runtime> made;
  if (!made && BackendMaker()) {
    std::unique_ptr<ui::Backend> backend = BackendMaker()();
    if (backend)
      made = std::make_unique<ui::Runtime>(std::move(backend), std::make_unique<ui::RealClock>());
  }
  return made.get();
}

}  // namespace

CCertSelectDlg::CCertSelectDlg(int kind) : Window("CCertSelectDlg"), kind_(kind) {}

CCertSelectDlg::~CCertSelectDlg() {
  Destroy();
}

ui::DialogTemplate CCertSelectDlg::Template() {
  ui::DialogTemplate t;
  t.id = kTemplateId;
  t.title = kTitle;
  t.size = {300, 176};
  t.controls = {
      {kList, ui::ControlKind::ListView, "", {7, 7, 286, 140}, 0},
      {kView, ui::ControlKind::Button, "查看证书", {7, 155, 60, 14}, 0},
      {ui::kIdOk, ui::ControlKind::Button, "确定", {175, 155, 55, 14}, ui::kStyleDefault},
      {ui::kIdCancel, ui::ControlKind::Button, "取消", {238, 155, 55, 14}, 0},
  };
  return t;
}

bool CCertSelectDlg::OnInitDialog() {
  InsertListColumn(kList, "证书持有者", 180);
  InsertListColumn(kList, "颁发者", 60);
  InsertListColumn(kList, "证书截止日期", 100);
  InsertListColumn(kList, "证书序列号", 60);
  auto store = platform::certstore::CertStore::OpenSystemStore("MY");
  // When the store fails to open, the dialog still appears, empty, after the message, and OK then
  // only asks for a choice.
  if (!store) {
    ui::MessageBox(this, kNoStore, kTitle);
    return true;
  }
  for (const platform::certstore::Der& der : store->List()) {
    cms::Certificate cert = cms::ParseCertificateDer(std::vector<uint8_t>(der.begin(), der.end()));
    // Certificates that do not decode or do not fit the kind get no row, which keeps rows_ and the
    // list aligned.
    if (!cert || !FitsUse(cert.get(), kind_)) continue;
    // Only a certificate whose key container is known can sign or decrypt.
    std::optional<platform::certstore::KeyProvider> key = store->KeyProviderOf(der);
    if (!key) continue;
    rows_.push_back({std::vector<uint8_t>(der.begin(), der.end()), key->container, key->provider});
    InsertListRow(kList, {cms::SimpleDisplayName(cert.get()),
                          cms::SimpleDisplayNameOf(X509_get_issuer_name(cert.get())),
                          EndDate(cert.get()), cms::SerialHex(cert.get())});
  }
  return true;
}

void CCertSelectDlg::OnCommand(int id) {
  if (id == ui::kIdOk) {
    int row = ListSelection(kList);
    // Both -1 (nothing selected) and an index past rows_ ask for a choice and keep the dialog
    // open.
    if (row < 0 || static_cast<size_t>(row) >= rows_.size()) {
      ui::MessageBox(this, kChooseOne, kTitle);
      return;
    }
    const Row& chosen = rows_[static_cast<size_t>(row)];
    choice_ = {chosen.certificate, chosen.container, chosen.provider};
    EndDialog(ui::kIdOk);
    return;
  }
  if (id == kView) {
    ViewSelected();
    return;
  }
  // Any other id, Cancel included, goes to the base window's handling.
  Window::OnCommand(id);
}

void CCertSelectDlg::OnListDoubleClick(int id, int row) {
  (void)row;
  if (id == kList) ViewSelected();
}

// The selected certificate as "tempview.cer" in the temporary folder,
// opened with the system's viewer for certificate files.
void CCertSelectDlg::ViewSelected() {
  int row = ListSelection(kList);
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return;
  const std::vector<uint8_t>& der = rows_[static_cast<size_t>(row)].certificate;
  // Every view replaces the same file, so it holds only the certificate viewed last.
  std::string path = platform::paths::TempFolder() + "tempview.cer";
  if (!platform::files::ReplaceFile(
          path, std::string_view(reinterpret_cast<const char*>(der.data()), der.size())))
    return;
  ui::OpenUrl("file://" + path);
}

bool ChooseCspCertificate(int kind, cms::CspChoice& choice) {
  ui::Runtime* runtime = DialogRuntime();
  // Without a runtime the choice counts as cancelled.
  if (!runtime) return false;
  // Propagation runs before the dialog opens its own handle to MY, so the listing includes the
  // copied certificates. If MY fails to open here, this step is skipped and the dialog reports the
  // failure.
  if (auto store = platform::certstore::CertStore::OpenSystemStore("MY"))
    platform::certstore::PropagateProviderCertificates(*store);
  CCertSelectDlg dlg(kind);
  if (dlg.DoModal(CCertSelectDlg::Template()) != ui::kIdOk) return false;
  choice = dlg.Choice();
  return true;
}

void SetDialogBackendMaker(DialogBackendMaker maker) {
  BackendMaker() = std::move(maker);
}

}  // namespace qelmor
