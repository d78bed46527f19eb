// Snapshots: a 26-byte register header and the RAM from 0x2000 as far as the RAM expansion
// reaches. PC travels on the stack: it is pushed for the image and the stack put back after.
#pragma once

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
