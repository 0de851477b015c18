// Where the codecs keep their state. In the library every thread has its
// own, so that components on different threads expand and compress at the
// same time. The launchers run one codec at a time and keep plain statics:
// thread-local storage would pull the compiler's emulated TLS into
// Setup.exe, which must stay small. constinit tells every user that no
// initializer has to run first, so the codecs reach the thread's copy
// directly instead of through a call at each use.
#pragma once

#ifdef ZR_EXPAND_ONLY
#define ZR_CODEC_STORAGE constinit
#else
#define ZR_CODEC_STORAGE thread_local constinit
#endif
