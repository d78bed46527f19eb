// Snapshots: a 26-byte register header and the RAM from 0x2000 as far as the RAM expansion
// reaches. PC travels on the stack: it is pushed for the image and the stack put back after,
// and popped again when the image is loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kSnapshotHeaderBytes = 26;

/// RAM bytes a snapshot holds for a RAM expansion (opt_model_type).
uint32_t SnapshotRamBytes(uint8_t modelType);
/// The snapshot of the machine as it stands; memory, SP and the T-state count are as before.
std::vector<uint8_t> BuildSnapshot();
/// Writes BuildSnapshot() to `path`: 0, or 1 after the error box when it cannot be written.
int WriteSnapshotFile(const std::string& path);
/// The RAM expansion (opt_model_type 0 to 4) a snapshot of `bytes` bytes was saved with; -1 for
/// a length no snapshot has.
int SnapshotModelType(size_t bytes);
/// Puts a snapshot into the machine: the RAM expansion its length gives, the registers of its
/// header, its RAM, then PC popped from the loaded stack. 0, or 1 after error 0x0C for a length
/// no snapshot has, with nothing changed. The model, the ROMs and what lies beyond the
/// snapshot's RAM (a cartridge under a 32K one) stay as they are.
int LoadSnapshot(const uint8_t* data, size_t size);
