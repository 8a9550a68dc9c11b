// The seal viewer (dialog 326) over the real seal component on a soft key,
// on the headless backend and the virtual clock.
#include <gtest/gtest.h>

#include <cstdlib>

#include "assistant/flows/seals/seal_viewer_dlg.h"
#include "assistant/flows/seals/seal_viewer_template.h"
#include "platform/files.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/runtime.h"
#include "tests/components/seal/seal_test_support.h"
#include "tests/support/soft_ukey.h"
#include "tests/support/test_env.h"

using namespace platform::ui;
using namespace sealviewerids;

namespace {

// ReadFile's result is not checked; callers compare only the returned text.
std::string FileText(const std::string& path) {
  std::string text;
  platform::files::ReadFile(path, text);
  return text;
}

TEST(SealViewer, ListsTheKeysSealsAndDrawsTheFirstAfterItsDelay) {
  ASSERT_TRUE(softukey::InstallLibraries());
  // The virtual clock lets AdvanceBy move time forward without waiting, which the 200 ms drawing
  // delay below relies on.
  Runtime runtime(std::make_unique<HeadlessBackend>(), std::make_unique<VirtualClock>());
  std::unique_ptr<platform::dispatch::Dispatch> seal = sealtest::NewComponent();
  ASSERT_TRUE(seal);

  // A key without seals: the heading keeps its placeholder, nothing is drawn.
  ASSERT_TRUE(softukey::CreateKey(2603, "HTVIEW0", "--no-certs"));
  {
    // Scoped, so this viewer is destroyed before its key is pulled and the second key created.
    CSealViewerDlg viewer(*seal);
    ASSERT_TRUE(viewer.Create(SealViewerTemplate()));
    // 300 ms is past the drawing delay, so the empty picture shows that nothing is drawn for a key
    // without seals.
    runtime.Loop().AdvanceBy(300);
    EXPECT_EQ(viewer.ItemText(kHeading), "当前UKey中存在 * 个电子印章");
    EXPECT_TRUE(viewer.ComboItems(kNames).empty());
    EXPECT_EQ(viewer.Item(kPicture)->imageFile, "");
  }
  ASSERT_EQ(softukey::Run("pull HTVIEW0"), 0);

  ASSERT_TRUE(softukey::CreateKey(2603, "HTVIEW1", "--no-certs"));
  const std::string first = testenv::TempDir() + "/first.png",
                    second = testenv::TempDir() + "/second.png";
  sealtest::Bytes tiny = sealtest::TinyPng();
  testenv::WriteFile(first, std::string(tiny.begin(), tiny.end()));
  // The second image comes from the seal-image tool, so it differs from the tiny PNG; this is
  // checked before the picture is compared.
  std::string draw = "'" + testenv::BinDir() + "/seal-image' --person 甲 --size 64 --out '" +
                     second + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(draw.c_str()), 0);
  ASSERT_EQ(softukey::Run("seal add HTVIEW1 --name 公司公章 --image " + first), 0);
  ASSERT_EQ(
      softukey::Run("seal add HTVIEW1 --name 法人代表签名 --image " + second + " --number A-77"),
      0);

  CSealViewerDlg viewer(*seal);
  ASSERT_TRUE(viewer.Create(SealViewerTemplate()));
  EXPECT_EQ(viewer.ItemText(kHeading), "UKey内有 2 个电子印章");
  EXPECT_EQ(viewer.ComboItems(kNames), (std::vector<std::string>{"公司公章", "法人代表签名"}));
  EXPECT_EQ(viewer.ComboSelection(kNames), 0);
  // The first seal was added without --number and shows "10001"; the second shows its given
  // "A-77".
  EXPECT_EQ(viewer.ItemText(kNumber), "10001");
  // 199 ms leaves the picture empty and 1 more ms draws it, so the delay after opening is exactly
  // 200 ms.
  runtime.Loop().AdvanceBy(199);
  EXPECT_EQ(viewer.Item(kPicture)->imageFile, "") << "drawn 200 ms after opening";
  runtime.Loop().AdvanceBy(1);
  EXPECT_EQ(FileText(viewer.Item(kPicture)->imageFile), FileText(first));

  ASSERT_TRUE(ScriptedUser::Choose(viewer, kNames, 1));
  // A new choice needs only 1 ms before the number and picture follow it.
  runtime.Loop().AdvanceBy(1);
  EXPECT_EQ(viewer.ItemText(kNumber), "A-77");
  ASSERT_NE(FileText(first), FileText(second));
  EXPECT_EQ(FileText(viewer.Item(kPicture)->imageFile), FileText(second));
}

}  // namespace
