// The device-change notices a key vendor's helper library offers beside its
// SKF library: HSSetDevChgEvent registers two handlers for one SKF device,
// one the library calls when the device arrives, one when it leaves (which
// is which is the library's choice), on a thread of its own.
#pragma once

extern "C" {

// `device`: the SKF device name; `context`: the caller's, handed back.
typedef void (*HSDevChgHandler)(const char* device, void* context);

// 0 when registered. `reserved` is 0.
typedef int (*PFN_HSSetDevChgEvent)(const char* device, HSDevChgHandler onArrival,
                                    HSDevChgHandler onRemoval, void* context, int reserved);

}  // extern "C"
