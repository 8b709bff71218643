// FaultInjection: failures that no real condition produces on a test
// machine, injected at the test program's library boundary: an operating-
// system read error in the middle of a WAV file, a read that never returns
// (a hung network file system), a file system without O_TMPFILE, failing
// steps of naming a finished file, and LAME failing to start or failing an
// encode call. The test program defines read(), open(), fsync(), linkat(),
// rename() and those LAME entry points itself; the worker, linked statically
// into it, calls these definitions, which pass every call on to the real
// ones unless a fault is armed. Arm before a run and Reset() after it.
#pragma once

#include <string>

namespace FaultInjection {

// Reads of the file at path fail with EIO once its position is at or
// beyond nOffset.
void FailReadsOf(const std::string& path, long long nOffset);
// The first read of the file at path at or beyond nOffset waits until
// ReleaseReads() (or Reset()), then goes on as usual.
void BlockReadsOf(const std::string& path, long long nOffset);
// Whether a read waits in BlockReadsOf's block now.
bool IsReadBlocked();
void ReleaseReads();
// open() with O_TMPFILE fails with EOPNOTSUPP, as on vfat.
void FailTmpFile();
// fsync(), linkat() or rename() fail with EIO.
void FailFsync();
void FailLink();
void FailRename();
// lame_init gives no encoder.
void FailLameInit();
// lame_init_params returns -1, after reporting through the encoder's error
// function "lame_init_params: <rate> Hz, <bitrate> kbit/s refused".
void FailInitParams();
// lame_encode_buffer_float returns -1 from its nth call on (1 = the first).
void FailEncodeFromCall(int n);
// lame_encode_flush returns -1.
void FailFlush();
// Passes every call on again.
void Reset();

} // namespace FaultInjection
