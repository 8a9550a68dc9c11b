// The store layout on its own: what is written reads back, and no cut,
// no changed byte and no promise beyond the bytes reads as a store.
#include "components/seal/seal_format.h"

#include <gtest/gtest.h>

#include "components/seal/png_info.h"
#include "tests/components/seal/seal_test_support.h"

namespace {

using sealstore::Bytes;

sealstore::Store TwoSeals() {
  sealstore::Store store;
  store.generation = 7;
  for (uint32_t h : {3u, 9u}) {
    sealstore::Seal s;
    s.handle = h;
    s.kind = 8;
    s.widthCentiMm = 4200;
    s.heightCentiMm = 4150;
    s.name = "印章" + std::to_string(h);
    s.number = "1000" + std::to_string(h);
    s.unit = "ca";
    s.image = sealtest::TinyPng();
    store.seals.push_back(s);
  }
  return store;
}

TEST(SealFormat, AStoreReadsBackWithItsPaddingIgnored) {
  Bytes slot = sealstore::EncodeSlot(TwoSeals());
  slot.resize(sealstore::SlotCapacity(slot.size()), 0);
  EXPECT_EQ(slot.size() % sealstore::kSlotGrain, 0u);
  auto store = sealstore::DecodeSlot(slot);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->generation, 7u);
  ASSERT_EQ(store->seals.size(), 2u);
  EXPECT_EQ(store->seals[1].handle, 9u);
  EXPECT_EQ(store->seals[1].name, "印章9");
  EXPECT_EQ(store->seals[1].heightCentiMm, 4150u);
  EXPECT_EQ(store->seals[1].image, sealtest::TinyPng());
}

TEST(SealFormat, EveryCutAndEveryChangedByteIsRefused) {
  Bytes slot = sealstore::EncodeSlot(TwoSeals());
  for (size_t n = 0; n < slot.size(); ++n) {
    Bytes cut(slot.begin(), slot.begin() + static_cast<long>(n));
    EXPECT_FALSE(sealstore::DecodeSlot(cut)) << "cut at " << n;
    Bytes changed = slot;
    changed[n] ^= 0x20;
    // The flags field (bytes 10 and 11) is read as nothing.
    if (n == 10 || n == 11) continue;
    EXPECT_FALSE(sealstore::DecodeSlot(changed)) << "byte " << n;
  }
}

TEST(SealFormat, PngSizeComesFromItsDensity) {
  auto info = sealstore::InspectPng(sealtest::TinyPng());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->width, 2u);
  EXPECT_NEAR(info->widthMm, 2 * 25.4 / 96, 1e-9);  // no pHYs: 96 dots per inch
  EXPECT_FALSE(sealstore::InspectPng(Bytes(8, 0x89)));
}

}  // namespace
