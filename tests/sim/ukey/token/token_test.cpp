// The token core without any face: what a PIN opens is seen by every token
// object of the process (as by every face), the rights table, and the end of
// everything opened when the key is pulled.
#include <gtest/gtest.h>

#include <optional>

#include "platform/skf/skf.h"
#include "sim/ukey/token/container.h"

namespace {

using namespace ukey;

constexpr char kSerial[] = "TOKEN1";
constexpr char kUserPin[] = "11223344";
constexpr char kAdminPin[] = "55667788";

// Each test gets a store holding one present key. Its application APP has a user PIN allowing 3
// tries and a container CON holding an SM2 signing pair.
class TokenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store::Key key;
    key.typeCode = 2603;
    key.serial = kSerial;
    key.deviceName = "HT3000-TOKEN1";
    key.devAuthKey.assign(16, 'k');
    key.totalSpace = 64 * 1024;
    store::Application app;
    app.name = "APP";
    app.user.Set(kUserPin, true);
    app.user.maxRetries = app.user.remaining = 3;
    app.admin.Set(kAdminPin, true);
    store::Container c;
    c.name = "CON";
    c.type = store::ContainerType::kEcc;
    simcrypto::PKey pair = simcrypto::Sm2Generate();
    ASSERT_TRUE(pair && store::PairOfKey(pair.get(), c.type, c.sign));
    app.containers.push_back(c);
    key.apps.push_back(app);
    std::string error;
    ASSERT_TRUE(store_.Create(key, error)) << error;
    // SetPresent returns 0 on success. The key is marked present so that Device::Connect finds it.
    ASSERT_EQ(store_.SetPresent(kSerial, true), 0u);
  }

  // Each call connects anew and returns a separate Application object for the same application.
  token::Application OpenApp() {
    std::optional<token::Device> device;
    EXPECT_EQ(token::Device::Connect(store_, kSerial, device), SAR_OK);
    return token::Application(*device, "APP");
  }

  store::KeyStore store_;
};

TEST_F(TokenTest, APinGivenThroughOneObjectOpensTheKeyForEveryOther) {
  token::Application first = OpenApp();
  token::Application second = OpenApp();  // as another face would hold it
  token::Container container(second, "CON");
  token::ContainerView view;
  ASSERT_EQ(container.Live(view), SAR_OK);
  // Using the private key serves as the login probe. It returns SAR_USER_NOT_LOGGED_IN unless some
  // object has verified the user PIN.
  auto sign = [&] {
    return container.WithPrivateKey(view, true, store::ContainerType::kEcc,
                                    [](EVP_PKEY* k) { return k ? SAR_OK : SAR_FAIL; });
  };
  EXPECT_EQ(sign(), SAR_USER_NOT_LOGGED_IN);
  uint32_t retries = 0;
  ASSERT_EQ(first.VerifyPin(token::PinKind::kUser, kUserPin, &retries), SAR_OK);
  EXPECT_EQ(sign(), SAR_OK);
  // A wrong PIN logs out whoever was in, on every object.
  EXPECT_EQ(second.VerifyPin(token::PinKind::kUser, "wrong-pin", &retries), SAR_PIN_INCORRECT);
  // Tries run 3, 2, 1, then locked. The third wrong entry gives SAR_PIN_LOCKED, and even the right
  // PIN is then refused with 0 tries left.
  EXPECT_EQ(retries, 2u);
  EXPECT_EQ(sign(), SAR_USER_NOT_LOGGED_IN);
  EXPECT_EQ(first.VerifyPin(token::PinKind::kUser, "wrong-pin", &retries), SAR_PIN_INCORRECT);
  EXPECT_EQ(first.VerifyPin(token::PinKind::kUser, "wrong-pin", &retries), SAR_PIN_LOCKED);
  EXPECT_EQ(second.VerifyPin(token::PinKind::kUser, kUserPin, &retries), SAR_PIN_LOCKED);
  EXPECT_EQ(retries, 0u);
  // Unblocking with the admin PIN sets a new user PIN and restores all 3 tries. Logout through one
  // object logs out the other as well.
  ASSERT_EQ(second.UnblockPin(kAdminPin, "99887766", &retries), SAR_OK);
  EXPECT_EQ(first.VerifyPin(token::PinKind::kUser, "99887766", &retries), SAR_OK);
  EXPECT_EQ(retries, 3u);
  EXPECT_EQ(sign(), SAR_OK);
  second.Logout();
  EXPECT_EQ(sign(), SAR_USER_NOT_LOGGED_IN);
}

TEST(TokenRights, EachActionNeedsItsProof) {
  struct Case {
    token::Action action;
    token::SecureState state;
    bool deviceAuthenticated;
    uint32_t expected;
  };
  // SecureState's two flags are, in order, user login and admin login.
  const token::SecureState none{}, user{true, false}, admin{false, true};
  // Reading needs no proof at all. Changing containers, writing keys and using the private key
  // need the user login, which neither admin login nor device authentication replaces. Changing
  // applications and the device authentication key need device authentication, which no PIN
  // replaces.
  const Case cases[] = {
      {token::Action::kRead, none, false, SAR_OK},
      {token::Action::kChangeContainers, none, true, SAR_USER_NOT_LOGGED_IN},
      {token::Action::kChangeContainers, user, false, SAR_OK},
      {token::Action::kWriteKeys, admin, false, SAR_USER_NOT_LOGGED_IN},
      {token::Action::kWriteKeys, user, false, SAR_OK},
      {token::Action::kUsePrivateKey, admin, true, SAR_USER_NOT_LOGGED_IN},
      {token::Action::kUsePrivateKey, user, false, SAR_OK},
      {token::Action::kChangeApplications, user, false, SAR_USER_NOT_LOGGED_IN},
      {token::Action::kChangeApplications, none, true, SAR_OK},
      {token::Action::kChangeDevAuthKey, admin, false, SAR_USER_NOT_LOGGED_IN},
      {token::Action::kChangeDevAuthKey, none, true, SAR_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.action));
    EXPECT_EQ(token::Admit(c.action, c.state, c.deviceAuthenticated), c.expected);
  }
}

TEST_F(TokenTest, APullEndsWhatWasOpenedAndAReplugStartsLoggedOut) {
  token::Application app = OpenApp();
  uint32_t retries = 0;
  ASSERT_EQ(app.VerifyPin(token::PinKind::kUser, kUserPin, &retries), SAR_OK);
  ASSERT_EQ(store_.SetPresent(kSerial, false), 0u);
  std::shared_ptr<const store::Key> key;
  const store::Application* a = nullptr;
  EXPECT_EQ(app.Live(key, a), SAR_DEVICE_REMOVED);
  EXPECT_EQ(app.CreateContainer("NEW"), SAR_DEVICE_REMOVED);
  ASSERT_EQ(store_.SetPresent(kSerial, true), 0u);
  // A replug does not revive handles from before the pull. Only a fresh connection works, and it
  // starts logged out, so creating a container needs the PIN again.
  EXPECT_EQ(app.Live(key, a), SAR_DEVICE_REMOVED) << "handles of an earlier insertion stay dead";
  token::Application again = OpenApp();
  EXPECT_FALSE(again.Login().user);
  EXPECT_EQ(again.CreateContainer("NEW"), SAR_USER_NOT_LOGGED_IN);
}

}  // namespace
