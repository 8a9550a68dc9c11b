// CCertSelectDlg: the "MY" certificates that fit the use and have a key
// container, its texts and columns, the holder's choice, the viewer, cancel;
// and "CSP" through the control end to end on a soft key's provider, the
// signature checked with openssl.
#include "control/devices/cert_select_dlg.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <QApplication>
#include <QHeaderView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "control/qelmor_ctrl.h"
#include "platform/certstore/cert_store.h"
#include "platform/paths.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/qt/qt_backend.h"
#include "platform/ui/runtime.h"
#include "tests/control/cms/cms_world.h"
#include "tests/support/soft_ukey.h"
#include "tests/support/test_env.h"

namespace {

namespace ui = platform::ui;
using platform::certstore::CertStore;
using platform::certstore::Der;

// A certificate for `cn` issued by "Test CA" (serial `serial`, valid until
// 2031-03-04 noon UTC), with the key usage `usage` ("" for no extension).
Der MakeCertificate(const std::string& cn, long serial, const char* usage) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* x = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  X509_gmtime_adj(X509_getm_notBefore(x), 0);
  ASN1_TIME_set_string(X509_getm_notAfter(x), "20310304120000Z");
  X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  X509_NAME_add_entry_by_txt(X509_get_issuer_name(x), "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>("Test CA"), -1, -1, 0);
  X509_set_pubkey(x, key);
  if (*usage) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, nullptr, NID_key_usage, usage);
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
  }
  X509_sign(x, key, EVP_sha256());
  unsigned char* out = nullptr;
  int n = i2d_X509(x, &out);
  Der der(out, out + n);
  OPENSSL_free(out);
  X509_free(x);
  EVP_PKEY_free(key);
  return der;
}

class CertSelect : public ::testing::Test {
 protected:
  CertSelect()
      : runtime_(std::make_unique<ui::HeadlessBackend>(), std::make_unique<ui::VirtualClock>()) {}
  ui::HeadlessBackend& Backend() { return static_cast<ui::HeadlessBackend&>(runtime_.GetBackend()); }

  // Four certificates with their keys and one without: signing only,
  // encryption only, key encipherment alone, no key usage at all.
  void SetUp() override {
    auto store = CertStore::OpenSystemStore("MY");
    ASSERT_TRUE(store);
    struct Made {
      const char* cn;
      long serial;
      const char* usage;
      const char* container;
    } made[] = {{"签名者", 0x1A2B, "digitalSignature,nonRepudiation", "SIGN_C"},
                {"加密者", 0x0C, "keyEncipherment,dataEncipherment", "ENC_C"},
                {"只有密钥加密", 0x0D, "keyEncipherment", "KE_C"},
                {"无用途", 0x0E, "", "ANY_C"},
                {"无容器", 0x0F, "digitalSignature,dataEncipherment", nullptr}};
    for (const Made& m : made) {
      Der der = MakeCertificate(m.cn, m.serial, m.usage);
      ASSERT_TRUE(store->Add(der));
      if (m.container) {
        ASSERT_TRUE(store->SetKeyProvider(der, {m.container, "Test CSP", 1, 2}));
      }
    }
  }

  ui::Runtime runtime_;
};

using qelmor::CCertSelectDlg;

std::vector<std::string> Holders(const ui::Window& w) {
  std::vector<std::string> out;
  for (const auto& row : w.ListRows(CCertSelectDlg::kList)) out.push_back(row[0]);
  std::sort(out.begin(), out.end());
  return out;
}

int RowOf(const ui::Window& w, const std::string& holder) {
  auto rows = w.ListRows(CCertSelectDlg::kList);
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i][0] == holder) return static_cast<int>(i);
  return -1;
}

// The dialog's texts and columns, and the rows each use lists: signing
// wants digital signature, encryption data encipherment (key encipherment
// alone is not enough), no key usage fits both, no key container never.
TEST_F(CertSelect, ListsTheCertificatesThatFitTheUseWithTheirColumns) {
  struct Case {
    int kind;
    std::vector<std::string> holders;
  } cases[] = {{2, {"无用途", "签名者"}}, {1, {"加密者", "无用途"}}};
  for (const Case& c : cases) {
    std::vector<std::string> holders;
    std::string dump;
    Backend().User().OnDialog("CCertSelectDlg", [&](ui::Window& w) {
      holders = Holders(w);
      EXPECT_EQ(w.Title(), "请选择证书");
      EXPECT_EQ(w.TemplateId(), 102);
      EXPECT_EQ(w.ItemText(ui::kIdOk), "确定");
      EXPECT_EQ(w.ItemText(ui::kIdCancel), "取消");
      EXPECT_EQ(w.ItemText(CCertSelectDlg::kView), "查看证书");
      EXPECT_EQ(w.ListColumns(CCertSelectDlg::kList),
                (std::vector<ui::ListColumn>{{"证书持有者", 180}, {"颁发者", 60},
                                             {"证书截止日期", 100}, {"证书序列号", 60}}));
      int row = RowOf(w, "无用途");
      ASSERT_GE(row, 0);
      EXPECT_EQ(w.ListRows(CCertSelectDlg::kList)[static_cast<size_t>(row)],
                (std::vector<std::string>{"无用途", "Test CA", "2031-03-04", "0E"}));
      ui::ScriptedUser::Click(w, ui::kIdCancel);
    });
    cms::CspChoice choice;
    EXPECT_FALSE(qelmor::ChooseCspCertificate(c.kind, choice)) << "cancelled";
    EXPECT_EQ(holders, c.holders) << "kind " << c.kind;
    EXPECT_TRUE(choice.certificate.empty());
  }
}

// OK with nothing selected asks for a choice and stays open; "查看证书"
// and a double-click write the selected certificate to tempview.cer and
// open it; OK then gives the certificate with its container and provider.
TEST_F(CertSelect, TheHoldersChoiceComesBackWithItsContainer) {
  std::string viewed;
  Backend().User().OnDialog("CCertSelectDlg", [&](ui::Window& w) {
    ui::ScriptedUser::Click(w, CCertSelectDlg::kView);  // nothing selected: nothing shown
    ui::ScriptedUser::Click(w, ui::kIdOk);
    w.GetRuntime().Loop().AdvanceBy(10);
    ASSERT_TRUE(w.IsCreated()) << "OK without a row ends nothing";
    ASSERT_TRUE(ui::ScriptedUser::DoubleClickRow(w, CCertSelectDlg::kList, RowOf(w, "无用途")));
    w.GetRuntime().Loop().AdvanceBy(10);
    viewed = testenv::ReadFile(platform::paths::TempFolder() + "tempview.cer");
    ASSERT_TRUE(ui::ScriptedUser::Choose(w, CCertSelectDlg::kList, RowOf(w, "签名者")));
    ui::ScriptedUser::Click(w, CCertSelectDlg::kView);
    ui::ScriptedUser::Click(w, ui::kIdOk);
  });
  cms::CspChoice choice;
  ASSERT_TRUE(qelmor::ChooseCspCertificate(2, choice));
  EXPECT_EQ(choice.container, "SIGN_C");
  EXPECT_EQ(choice.provider, "Test CSP");
  auto store = CertStore::OpenSystemStore("MY");
  auto signer = store->FindBySubject("签名者");
  ASSERT_TRUE(signer);
  EXPECT_EQ(Der(choice.certificate.begin(), choice.certificate.end()), *signer);
  std::string file = testenv::ReadFile(platform::paths::TempFolder() + "tempview.cer");
  EXPECT_EQ(Der(file.begin(), file.end()), *signer);
  EXPECT_EQ(Der(viewed.begin(), viewed.end()), *store->FindBySubject("无用途"));
  ASSERT_EQ(Backend().MessageBoxes().size(), 1u);
  EXPECT_EQ(Backend().MessageBoxes()[0].text, "请选择证书");
  const std::string url = "file://" + platform::paths::TempFolder() + "tempview.cer";
  EXPECT_EQ(Backend().OpenedUrls(), (std::vector<std::string>{url, url}));
}

// "CSP" through the control on a soft key: the key's certificates reach
// "MY" with their container, the holder picks the signing one, SetPasswd
// takes it as the current certificate, and Sign makes a signature openssl
// verifies against the issuing CA.
TEST_F(CertSelect, CspThroughTheControlSignsWithTheChosenCertificate) {
  ASSERT_TRUE(softukey::CreateKey(2603, "RSACSP1", "--alg rsa"));
  ASSERT_TRUE(cmsworld::InstallAll());
  auto chooseKeyRow = [](ui::Window& w) {
    auto rows = w.ListRows(CCertSelectDlg::kList);
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i][1] != "Test CA") {
        ASSERT_TRUE(ui::ScriptedUser::Choose(w, CCertSelectDlg::kList, static_cast<int>(i)));
        ui::ScriptedUser::Click(w, ui::kIdOk);
        return;
      }
    ADD_FAILURE() << "the soft key's certificate is not listed";
  };
  Backend().User().OnDialog("CCertSelectDlg", chooseKeyRow);
  Backend().User().OnDialog("CCertSelectDlg", chooseKeyRow);
  qelmor::CQelmorCtrl ctrl;
  ASSERT_TRUE(ctrl.SetPasswd("CSP", cmsworld::kUserPin, 2)) << ctrl.GetLastErrorInfo(0);
  std::string cert = ctrl.State().currentCert;
  ASSERT_NE(cert.find("BEGIN CERTIFICATE"), std::string::npos) << cert;
  ASSERT_TRUE(ctrl.Sign("signed through the chosen certificate")) << ctrl.GetLastErrorInfo(0);
  std::string file = cmsworld::TempFile("csp_signed.pem", ctrl.State().signedData);
  std::string out;
  ASSERT_EQ(cmsworld::Tool("openssl smime -verify -inform PEM -in " + file + " -CAfile " +
                               cmsworld::RsaRoot() + " -purpose any",
                           &out),
            0)
      << out;
  EXPECT_NE(out.find("signed through the chosen certificate"), std::string::npos);

  // Cancelled: SetPasswd fails with the control's CSP message.
  Backend().User().OnDialog("CCertSelectDlg",
                            [](ui::Window& w) { ui::ScriptedUser::Click(w, ui::kIdCancel); });
  EXPECT_FALSE(ctrl.SetPasswd("CSP", cmsworld::kUserPin, 2));
  EXPECT_EQ(ctrl.GetLastErrorInfo(0), "使用CSP接口初使化证书失败.");
}

// The dialog on the Qt backend offscreen: a real table with the columns and
// the fitting rows; a click on a row and on "确定" gives that certificate.
TEST(CertSelectQt, ARealTableWhoseClickedRowIsTheChoice) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int argc = 1;
  char name[] = "cert_select_test";
  char* argv[] = {name, nullptr};
  ui::Runtime runtime(ui::qt::MakeQtBackend(argc, argv), std::make_unique<ui::RealClock>());
  auto store = CertStore::OpenSystemStore("MY");
  ASSERT_TRUE(store);
  for (const char* cn : {"甲", "乙"}) {
    Der der = MakeCertificate(cn, cn[1], "digitalSignature");
    ASSERT_TRUE(store->Add(der));
    ASSERT_TRUE(store->SetKeyProvider(der, {std::string("C_") + std::to_string(cn[1] & 0xff),
                                            "Test CSP", 1, 2}));
  }
  std::vector<std::string> headers;
  std::string clicked;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    ui::Window* dlg = runtime.FindTopLevel("请选择证书");
    QTableWidget* table = nullptr;
    QWidget* widget = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->windowTitle() == "请选择证书" && w->isVisible()) {
        widget = w;
        table = w->findChild<QTableWidget*>();
      }
    if (!dlg || !table || table->rowCount() < 2) return;
    poll.stop();
    for (int i = 0; i < table->columnCount(); ++i)
      headers.push_back(table->horizontalHeaderItem(i)->text().toStdString() + "/" +
                        std::to_string(table->columnWidth(i)));
    clicked = table->item(1, 0)->text().toStdString();
    QRect cell = table->visualRect(table->model()->index(1, 2));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    ui::Rect ok = dlg->ItemRect(ui::kIdOk);
    QTimer::singleShot(50, [widget, ok] {
      QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(ok.x + 5, ok.y + 5));
    });
  });
  poll.start(50);
  cms::CspChoice choice;
  ASSERT_TRUE(qelmor::ChooseCspCertificate(2, choice));
  EXPECT_EQ(headers, (std::vector<std::string>{"证书持有者/180", "颁发者/60", "证书截止日期/100",
                                               "证书序列号/60"}));
  auto chosen = store->FindBySubject(clicked);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(Der(choice.certificate.begin(), choice.certificate.end()), *chosen);
  EXPECT_EQ(choice.container, store->KeyProviderOf(*chosen)->container);
}

}  // namespace
