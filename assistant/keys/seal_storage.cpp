/*
 * Drives the seal component through dispatch calls to count, read and write the seals on the key,
 * leaving results in one process-wide SealLists. Every read opens the store first, with a find-key
 * call and then the open call. It then walks handles from NextHandle(0) onward, selecting each
 * before reading its properties. ReadSeals copies the images into pictures so that a later kind-1
 * MakeSeals can write the same seals back. Kind 2 instead deletes the key's seals and writes
 * delivered images. MakeSeals writes each seal, hands the results back, then logs in with the
 * default PIN and commits the store.
 */
#include "assistant/keys/seal_storage.h"

#include <cstdio>
#include <set>

#include "assistant/core/diag_log.h"
#include "components/seal/contract.h"

namespace seal = sealcomponent;
using platform::dispatch::Dispatch;
using platform::dispatch::Variant;

namespace {

// Loaded only when creating the component by class id fails the first time.
constexpr const char* kSealLibrary = "MakeSealV6.dll";
// The store selector that StoreArguments passes first to every open and commit call.
constexpr int32_t kKeyStore = 2;
constexpr int32_t kImageData = 1;  // 91's Base64 PNG
// The kind property set on each seal MakeSeals writes.
constexpr int32_t kSealKindWritten = 8;
// Code handed to LogError together with MakeSeals' failure texts; it is only logged, never
// returned.
constexpr int kLoggedFailure = -108;

// A call's result; a call the component raised on answers `fallback`.
int32_t Number(Dispatch& d, int dispid, std::vector<Variant> args, int32_t fallback) {
  Variant result;
  // A failed invoke and a result that cannot be converted to int32 both give the fallback. Callers
  // therefore choose what failure looks like: -1 for status calls, and 0 for NextHandle, which
  // ends a walk.
  if (d.Invoke(dispid, args, result) != platform::dispatch::kOk) return fallback;
  return result.ToInt32().value_or(fallback);
}

std::string Text(Dispatch& d, int dispid, std::vector<Variant> args) {
  Variant result;
  // A failed call or conversion gives an empty string, which cannot be told apart from an empty
  // result.
  if (d.Invoke(dispid, args, result) != platform::dispatch::kOk) return {};
  return result.ToString().value_or("");
}

std::string TextProperty(Dispatch& d, int dispid) {
  Variant value;
  if (d.GetProperty(dispid, value) != platform::dispatch::kOk) return {};
  return value.ToString().value_or("");
}

double NumberProperty(Dispatch& d, int dispid) {
  Variant value;
  // 0 on failure; MakeSeals then puts 0 as the made height or width.
  if (d.GetProperty(dispid, value) != platform::dispatch::kOk) return 0;
  return value.ToDouble().value_or(0);
}

int32_t NextHandle(Dispatch& d, int32_t handle) {
  // 0 on failure, which HandleWalk reads as the end of the store.
  return Number(d, seal::kNextSeal, {Variant(handle)}, 0);
}

bool Select(Dispatch& d, int32_t handle) {
  // Only a result of exactly 0 counts as selected; a failed call answers -1.
  return Number(d, seal::kSelectSeal, {Variant(handle)}, -1) == 0;
}

std::vector<Variant> StoreArguments() {
  return {Variant(kKeyStore), Variant(""), Variant(int32_t{0})};
}

// The handles of the store in order: the first after 0, then each next one
// while positive. A handle met again ends the walk: a store that holds one
// handle twice sends the component round the same seals for ever.
class HandleWalk {
 public:
  // The first handle is recorded too, so a store that circles back to it also ends the walk.
  explicit HandleWalk(Dispatch& d) : d_(d), handle_(NextHandle(d, 0)) { seen_.insert(handle_); }
  int32_t handle() const { return handle_; }
  bool More() const { return handle_ > 0; }
  void Next() {
    handle_ = NextHandle(d_, handle_);
    // A repeat sets the handle to 0, which More reads as the end: handles 5, 7, 5 yield only 5 and
    // 7.
    if (!seen_.insert(handle_).second) handle_ = 0;
  }

 private:
  Dispatch& d_;
  int32_t handle_;
  std::set<int32_t> seen_;
};

// The walk of ReadSeals: every positive handle in order, its name and (when
// asked) its image.
void Walk(Dispatch& d, SealLists& lists, bool images) {
  // A handle is recorded before it is selected, so after a failed Select the handles list holds
  // one more entry than the names list.
  for (HandleWalk walk(d); walk.More(); walk.Next()) {
    const int32_t handle = walk.handle();
    lists.handles.push_back(handle);
    if (!Select(d, handle)) break;
    lists.names.push_back(TextProperty(d, seal::kSealName));
    // ReadSealNames asks for no images, so there the image list stays empty while names fill.
    if (images) lists.images.push_back(Text(d, seal::kSealImage, {Variant(kImageData)}));
  }
}

}  // namespace

SealLists& TheSealLists() {
  // A function-local static: one set of lists for the whole process, made on the first call.
  static SealLists lists;
  return lists;
}

std::unique_ptr<Dispatch> CreateSealComponent() {
  std::unique_ptr<Dispatch> component = platform::dispatch::CreateInstance(seal::kClassId);
  // Creation is retried only if the library loads; otherwise null is returned and the absence is
  // logged.
  if (!component && platform::dispatch::LoadComponentLibrary(kSealLibrary))
    component = platform::dispatch::CreateInstance(seal::kClassId);
  if (!component) LogValue("MakeSealV6 not available; the key's seals are not read");
  return component;
}

bool OpenSealStore(Dispatch& d) {
  Variant ignored;
  // The find-key call's result is ignored; only the open call decides.
  d.Invoke(seal::kFindKey, {}, ignored);
  return Number(d, seal::kOpenStore, StoreArguments(), -1) == 0;
}

int CountSeals(Dispatch& d) {
  SealLists& lists = TheSealLists();
  lists.names.clear();
  lists.images.clear();
  lists.pictures.clear();
  // The lists are emptied before the open, so a failed open leaves them empty and counts 0;
  // handles is not cleared here.
  if (!OpenSealStore(d)) return 0;
  int count = 0;
  HandleWalk walk(d);
  // A first handle of exactly 0 counts as one seal; a negative first handle gives 0, because the
  // loop never runs.
  if (walk.handle() == 0) return 1;
  for (; walk.More(); walk.Next()) {
    ++count;
    // A handle is counted before it is selected: handle 3, then a failing select of 4, gives 2.
    if (!Select(d, walk.handle())) break;
  }
  return count;
}

void ReadSeals(Dispatch& d) {
  SealLists& lists = TheSealLists();
  lists.handles.clear();
  lists.names.clear();
  lists.images.clear();
  if (!OpenSealStore(d)) return;
  Walk(d, lists, true);
  // pictures becomes a copy of the images, the source for a kind-1 MakeSeals.
  lists.pictures = lists.images;
}

void ReadSealNames(Dispatch& d) {
  SealLists& lists = TheSealLists();
  lists.handles.clear();
  lists.names.clear();
  lists.images.clear();
  lists.pictures.clear();
  if (!OpenSealStore(d)) return;
  Walk(d, lists, false);
}

int MakeSeals(Dispatch& d, int kind, SealWriteHost& host) {
  SealLists& lists = TheSealLists();
  // With no names there is nothing to write: no progress is shown and the store is not touched.
  if (lists.names.empty()) return kMakeSealsNothingToWrite;
  const std::string progress = "电子签章正在制作中,请稍候......";
  host.ShowProgress(progress);
  LogValue(progress);

  // Seals are deleted only for kind 2, and only when the store opens; kind 1 deletes nothing.
  if (kind == 2 && Number(d, seal::kOpenStore, StoreArguments(), -1) == 0) {
    // A seal the component does not delete would come first again: the
    // deleting stops there.
    int32_t handle = 0;
    // The first handle is read again on each pass, since a deleted seal is no longer first. A
    // first handle of 0 or less is still passed to delete once before the loop ends.
    do {
      handle = NextHandle(d, 0);
      if (Number(d, seal::kDeleteSeal, {Variant(handle)}, -1) != 0) break;
    } while (handle > 0);
    // The results of this login and commit are not checked; only the final commit decides
    // MakeSeals' result.
    Number(d, seal::kLogin, {Variant(kSealDefaultUserPin)}, -1);
    Number(d, seal::kCommitStore, StoreArguments(), -1);
  }

  lists.made.clear();
  // The count follows images even for kind 1, whose text comes from pictures. Extra names are
  // never written, and a missing name or picture is written as empty.
  for (size_t i = 0; i < lists.images.size(); ++i) {
    // The seal number is "1000" followed by this 1-based position: the third seal gets 10003, the
    // twelfth 100012.
    const int position = static_cast<int>(i) + 1;
    Variant ignored;
    d.Invoke(seal::kFindKey, {}, ignored);
    d.Invoke(seal::kBeginSeal, {}, ignored);
    std::string image;
    if (kind == 2) {
      // Delivered images carry the STRDATA: prefix; kind 1 puts its picture text unprefixed after
      // the rewrite-info call.
      image = "STRDATA:" + lists.images[i];
    } else {
      Text(d, seal::kRewriteInfo, {});
      image = i < lists.pictures.size() ? lists.pictures[i] : std::string();
    }
    d.PutProperty(seal::kImageData, Variant(image));
    // Height and width are read after the image is put, and copied into the made-size properties.
    d.PutProperty(seal::kMadeHeight, Variant(NumberProperty(d, seal::kImageHeight)));
    d.PutProperty(seal::kMadeWidth, Variant(NumberProperty(d, seal::kImageWidth)));
    d.PutProperty(seal::kSealName,
                  Variant(i < lists.names.size() ? lists.names[i] : std::string()));
    d.PutProperty(seal::kSealNumber, Variant("1000" + std::to_string(position)));
    d.PutProperty(seal::kUnitText, Variant(kind == 2 ? "ca招投标企业" : "ca"));
    d.PutProperty(seal::kSealKind, Variant(kSealKindWritten));
    // The first failed write closes the progress and returns at once: no later seal is tried, no
    // result is handed back, and no login or commit follows.
    if (Number(d, seal::kWriteSeal, {}, -1) != 0) {
      host.CloseProgress();
      // Only kind 1 logs the image text on failure.
      if (kind == 1) LogError(image, kLoggedFailure);
      return kMakeSealsNotWritten;
    }
    lists.made.push_back(Text(d, seal::kSealResult, {}));
  }

  for (size_t i = 0; i < lists.made.size(); ++i) {
    // The first result goes through its own call as it is; later ones go through another call with
    // the STRDATA: prefix. Neither call's result is checked.
    if (i == 0)
      Number(d, seal::kHandFirstResult, {Variant(lists.made[i])}, -1);
    else
      Number(d, seal::kHandFurtherResult, {Variant("STRDATA:" + lists.made[i])}, -1);
    LogCall(lists.made[i]);
  }

  host.CloseProgress();
  Number(d, seal::kLogin, {Variant(kSealDefaultUserPin)}, -1);
  // Only this commit decides success; its failure code is written into the host's error text as
  // well as the log.
  int32_t rc = Number(d, seal::kCommitStore, StoreArguments(), -1);
  if (rc != 0) {
    char text[96];
    std::snprintf(text, sizeof text, "制作签章未成功,错误码：%d", rc);
    host.ErrorText() = text;
    LogError(text, kLoggedFailure);
    return kMakeSealsNotCommitted;
  }
  LogValue("签章变更业务-------->签章制作成功");
  return 0;
}
