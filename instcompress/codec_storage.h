// Where the codecs keep their state. In the library every thread has its
// own, so that components on different threads expand and compress at the
// same time. The launchers run one codec at a time and keep plain statics:
// thread-local storage would pull the compiler's emulated TLS into
// Setup.exe, which must stay small.
#pragma once

#ifdef ZR_EXPAND_ONLY
#define ZR_CODEC_STORAGE
#else
#define ZR_CODEC_STORAGE thread_local
#endif
