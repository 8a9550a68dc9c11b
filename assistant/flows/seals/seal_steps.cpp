/*
 * Gathers seals delivered in a service answer into the shared seal lists and writes them with
 * MakeSeals kind 2, or writes the key's own kept seals again with kind 1 after a re-format.
 * CollectDeliveredSeals fills the lists that MakeDeliveredSeals then writes, so it runs first.
 */
#include "assistant/flows/seals/seal_steps.h"

#include <string>
#include <utility>
#include <vector>

#include "assistant/core/diag_log.h"
#include "assistant/service/my_fun.h"

int CollectDeliveredSeals(SealDelivery delivery) {
  CMyFun& r = CMyFun::Instance();
  std::vector<std::pair<std::string, std::string>> offered;
  switch (delivery) {
    // Each delivery reads its own record fields; the new application pairs fixed names with the
    // images.
    case SealDelivery::kSealDownload:
      offered = {{r.sealName1, r.seal1},
                 {r.sealName2, r.seal2},
                 {r.sealName3, r.seal3},
                 {r.sealName4, r.seal4},
                 {r.sealName5, r.seal5}};
      break;
    case SealDelivery::kSystemIssue:
      offered = {{r.sealName1, r.sealImg1}, {r.sealName2, r.sealImg2}, {r.sealName3, r.sealImg3}};
      break;
    case SealDelivery::kNewApplication:
      offered = {{"企业公章", r.entSeal}, {"法人代表印鉴", r.frSeal}, {"法人代表签名", r.frSign}};
      break;
  }
  SealLists& lists = TheSealLists();
  lists.names.clear();
  lists.images.clear();
  // Names and images stay index-aligned because a pair missing either half is dropped, so three
  // pairs offered with one empty image give a count of 2.
  for (const auto& [name, image] : offered)
    if (!name.empty() && !image.empty()) {
      lists.names.push_back(name);
      lists.images.push_back(image);
    }
  return static_cast<int>(lists.names.size());
}

int MakeDeliveredSeals(platform::dispatch::Dispatch& seal, SealWriteHost& host) {
  return MakeSeals(seal, 2, host);
}

int RemakeKeySeals(platform::dispatch::Dispatch& seal, SealWriteHost& host) {
  int result = MakeSeals(seal, 1, host);
  if (result == 0)
    LogSuccess("转换UKey后重新制作电子签章成功", result);
  else
    LogError("转换UKey后重新制作电子签章失败", result);
  return result;
}
