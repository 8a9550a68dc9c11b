// The seal steps the certificate flows share: the delivered seals collected
// from a service answer into the seal lists, written with MakeSeals kind 2,
// and the key's own seals written again (kind 1) after a renewal re-formatted
// the key.
#pragma once

#include "assistant/keys/seal_storage.h"

// Which answer delivered the seals.
enum class SealDelivery {
  kSealDownload,  // sealName1..5 with seal1..5
  kSystemIssue,   // sealName1..3 with sealImg1..3
  kNewApplication,  // entSeal, frSeal, frSign under fixed names
};

// Empties the name and image lists and fills them from the answer record,
// each pair only when both its name and its image are present. The number
// of pairs collected.
int CollectDeliveredSeals(SealDelivery delivery);

// MakeSeals kind 2 with the pending seals: 0, -9191, -9192 or -9193.
int MakeDeliveredSeals(platform::dispatch::Dispatch& seal, SealWriteHost& host);

// MakeSeals kind 1: the seals ReadSeals kept before the re-format.
int RemakeKeySeals(platform::dispatch::Dispatch& seal, SealWriteHost& host);
