#include "CryptoLibrary.h"

#include <openssl/crypto.h>

namespace talvian {

void keepCryptoLibraryUntilExit() {
    // The library runs its start once; later calls only return.
    static const bool started = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
    (void)started;
}

}  // namespace talvian
