// The provider the present key's RSA request was made with: set by the
// request, reset to -1 (no provider) when a key is removed.
#pragma once

int ProviderMarker();
void SetProviderMarker(int marker);
