/*
 * Queues texture uploads, copying the caller's bytes into an entry that owns them, so the source
 * memory may change afterwards; null data or a zero size queues an entry without bytes.
 */
#include "hle/ve64_texture_cache.h"

namespace VE64 {

void TextureCache::queueGPUUploadTMEM(uint64_t hash, uint64_t stamp, const uint8_t* data, uint32_t size, uint16_t width,
                                      uint16_t height, uint32_t tlut, const LoadTile& tile, bool decode) {
    Upload upload;
    upload.hash = hash;
    upload.stamp = stamp;
    if (data != nullptr && size > 0) {
        upload.bytes.assign(data, data + size);
    }
    upload.width = width;
    upload.height = height;
    upload.tlut = tlut;
    upload.tile = tile;
    upload.decode = decode;
    uploads.push_back(std::move(upload));
}

} // namespace VE64
