// CWaveFileTestPeer: reaches the reader's members that the worker never
// needs but the tests and the fuzzers check (CWaveFile names it its friend).
#pragma once

#include "convert/CWaveFile.h"

class CWaveFileTestPeer
{
public:
    static DWORD DataStart(const CWaveFile& w) { return w.m_nDataStart; }
    static DWORD Position(const CWaveFile& w) { return w.m_nPosition; }
    static UINT OpenFlags(const CWaveFile& w) { return w.m_nOpenFlags; }
    static const ChunkHeader& Chunk(const CWaveFile& w) { return w.m_chunk; }
    static const PadChunk* Pad(const CWaveFile& w) { return w.m_pPad; }
    static const SamplerChunk* Smpl(const CWaveFile& w) { return w.m_pSmpl; }
    static const BYTE* SamplerData(const CWaveFile& w) { return w.m_pSamplerData; }
    static const InstrumentChunk* Inst(const CWaveFile& w) { return w.m_pInst; }
};
