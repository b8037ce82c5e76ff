#pragma once
// OpenSSL's life in this process. By default the library cleans itself up in an exit handler,
// while work the controller abandoned at its teardown bound may still be digesting on threads of
// its own: a digest after that clean-up crashes, and a thread that ends after it loses its state.
// Kept instead until the process is gone, which frees everything anyway.

namespace talvian {

// Starts the library without its exit handler. Safe from any thread and more than once; it only
// takes effect before the library's first use, so the process calls it at its start and every
// digest calls it before it begins.
void keepCryptoLibraryUntilExit();

}  // namespace talvian
