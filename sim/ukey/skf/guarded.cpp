/*
 * Opens the fault list under the default store root on each call and takes any failure queued for
 * this name.
 */
#include "sim/ukey/skf/guarded.h"

#include "sim/ukey/store/faults.h"
#include "sim/ukey/store/key_store.h"

namespace ukey::skf {

ULONG InjectedFault(const char* name) {
  return store::FaultList(store::KeyStore::DefaultRoot()).Take(name);
}

}  // namespace ukey::skf
