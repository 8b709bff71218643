// FaultInjection: failures that no real condition produces on a test
// machine, injected at the test program's library boundary: an operating-
// system read error in the middle of a WAV file, a read that never returns
// (a hung network file system), a file system without O_TMPFILE, a process
// without /proc, a file system whose renames take no flags (NFS), failing
// steps of syncing and naming a finished file, and LAME failing to start or
// failing an encode call. The test program defines read(), openat(), stat(),
// fsync(), linkat(), renameat(), renameat2(), unlinkat(), close() and those
// LAME entry points itself; the worker, linked statically into it, calls these definitions,
// which pass every call on to the real ones unless a fault is armed. Arm
// before a run and Reset() after it.
//
// The steps that put a finished MP3 on the disk are also written to a log
// while one is kept, so that a test can check their order.
#pragma once

#include <string>
#include <vector>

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
// openat() with O_TMPFILE fails with EOPNOTSUPP, as on vfat.
void FailTmpFile();
// /proc/self/fd/N cannot be reached by stat() or linkat() (ENOENT), as in
// a container without /proc.
void HideProcFd();
// renameat2() with flags fails with EINVAL, as on NFS.
void RefuseRenameFlags();
// fsync() of a file, fsync() of a folder, linkat(), or renameat() and
// renameat2() fail with EIO.
void FailFsync();
void FailFolderSync();
// fsync() of a file takes nMs milliseconds longer: a slow disk.
void DelayFsync(int nMs);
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
// Passes every call on again and ends the log.
void Reset();

// Keeps a log, from empty, of the successful fsync(), linkat(), renameat(),
// renameat2() and unlinkat() calls and of close() of a file open for
// writing, as "fsync file", "fsync folder", "link nameless -> in.mp3",
// "rename .kavro-* -> in.mp3 exchange", "unlink .kavro-*", "close file" (a
// hidden name as .kavro-*, a file named through /proc/self/fd as nameless,
// any other path by its last part), and of what the test adds itself.
void StartLog();
void AddToLog(const std::string& entry);
std::vector<std::string> Log();

} // namespace FaultInjection
