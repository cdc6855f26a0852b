// sanitizer.h -- whether this program is built with AddressSanitizer, for
// the tests that replace the allocator (AddressSanitizer brings its own)
// or that ask its leak checker directly.
#ifndef OIEXCHANGE_SANITIZER_H
#define OIEXCHANGE_SANITIZER_H

#if defined(__SANITIZE_ADDRESS__)
#define OI_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OI_UNDER_ASAN 1
#endif
#endif
#ifndef OI_UNDER_ASAN
#define OI_UNDER_ASAN 0
#endif

#endif  // OIEXCHANGE_SANITIZER_H
