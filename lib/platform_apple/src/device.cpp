// Stand-in devices, buffers, libraries and pipeline states.

#include <algorithm>
#include <cctype>

#include "platform_apple/platform_apple.h"

namespace papple {

// The storage starts with length elements, all zero. The address is a number chosen by the caller;
// Device::newBuffer reserves a range for it.
Buffer::Buffer(uint64_t length, uint32_t resourceOptions, uint64_t gpuAddress)
    : storage(length, 0), options(resourceOptions), address(gpuAddress) {}

// Ranges are appended in call order and never merged, so marking the same range twice leaves two
// entries.
void Buffer::didModifyRange(uint64_t begin, uint64_t end) { modifiedRanges.emplace_back(begin, end); }

// The texture is described as a window into this buffer, by offset and row stride, so
// allocateTexels is not called as it is in Device::newTexture. shared_from_this requires that a
// shared pointer already owns the buffer; one built on the stack cannot be used here.
Ref<Texture> Buffer::newTexture(const TextureDescriptor& desc, uint64_t offset, uint64_t bytesPerRow) {
    auto texture = std::make_shared<Texture>(desc);
    texture->buffer = shared_from_this();
    texture->bufferOffset = offset;
    texture->bufferBytesPerRow = bytesPerRow;
    return texture;
}

TextureDescriptor TextureDescriptor::textureBuffer(uint32_t pixelFormat, uint32_t width, uint32_t resourceOptions,
                                                   uint32_t usage) {
    TextureDescriptor desc;
    desc.textureType = TextureTypeTextureBuffer;
    desc.pixelFormat = pixelFormat;
    desc.width = width;
    desc.resourceOptions = resourceOptions;
    // The storage mode sits in bits 4 to 7 of the resource options: 0x20 gives (0x20 >> 4) & 0xF =
    // 2, and the lower four bits have no effect on it.
    desc.storageMode = static_cast<StorageMode>((resourceOptions >> 4) & 0xF);
    desc.usage = usage;
    return desc;
}

// The view starts from a full copy of this texture's descriptor, so whatever is not overridden
// below, such as the width, stays that of the source. The parent is the texture the call was made
// on, so a view of a view links to the first view, not to the root. channels must point to at
// least four bytes.
Ref<Texture> Texture::newTextureView(uint32_t pixelFormat, uint32_t textureType, uint32_t firstLevel, uint32_t levels,
                                     uint32_t firstSlice, uint32_t slices, const uint8_t channels[4]) {
    auto view = std::make_shared<Texture>(desc);
    view->desc.pixelFormat = pixelFormat;
    view->desc.textureType = textureType;
    view->desc.mipmapLevelCount = levels;
    view->desc.arrayLength = slices;
    view->parent = shared_from_this();
    view->levelStart = firstLevel;
    view->levelCount = levels;
    view->sliceStart = firstSlice;
    view->sliceCount = slices;
    for (int i = 0; i < 4; i++) {
        view->swizzle[i] = channels[i];
    }
    return view;
}

// The first function with a matching name wins, and callers share that one object with the
// library. An unknown name gives null.
Ref<Function> Library::newFunction(const std::string& name) const {
    for (const Ref<Function>& function : functions) {
        if (function->name == name) {
            return function;
        }
    }
    return nullptr;
}

// Error is written only on failure and may be null; a successful call leaves its old text in
// place.
Ref<Function> Library::newFunction(const std::string& name, const std::vector<FunctionConstant>& constants,
                                   Error* error) const {
    const Ref<Function> found = newFunction(name);
    if (found == nullptr) {
        if (error != nullptr) {
            error->description = "no function named " + name;
        }
        return nullptr;
    }
    // The constants go on a new object, because the one found is shared through the library and
    // changing it would affect its other users.
    auto function = std::make_shared<Function>(found->name, found->type);
    function->constants = constants;
    return function;
}

namespace {

// Splits source into runs of letters, digits and underscores, and keeps only '(', '{' and ';' as
// tokens of their own. Other characters merely end a word: "kernel void f(" gives kernel, void, f,
// (.
std::vector<std::string> words(const std::string& source) {
    std::vector<std::string> result;
    std::string current;
    for (const char c : source) {
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // can hold for non-ASCII bytes.
        if (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_') {
            current += c;
        } else {
            if (!current.empty()) {
                result.push_back(current);
            }
            current.clear();
            if (c == '(' || c == '{' || c == ';') {
                result.push_back(std::string(1, c));
            }
        }
    }
    // A word that runs up to the end of the source has no separator after it to push it.
    if (!current.empty()) {
        result.push_back(current);
    }
    return result;
}

// The mutex guards both the list and the index. Until setDevices is called there is one device
// with a default description.
struct DeviceList {
    std::mutex mutex;
    std::vector<Ref<Device>> devices = {std::make_shared<Device>(DeviceDesc{})};
    size_t defaultIndex = 0;
};

// A function-local static is built on first use, so callers do not depend on the initialization
// order of globals in other files.
DeviceList& deviceList() {
    static DeviceList list;
    return list;
}

std::atomic<int> osMajor{14};
std::atomic<int> openPools{0};

} // namespace

Device::Device(const DeviceDesc& desc) : description(desc) {}

bool Device::supportsFamily(GpuFamily family) const {
    return std::find(description.families.begin(), description.families.end(), family) != description.families.end();
}

// An entry for the exact pixel format overrides the device-wide alignment.
uint32_t Device::minimumLinearTextureAlignmentForPixelFormat(uint32_t pixelFormat) const {
    const auto found = description.linearTextureAlignmentByPixelFormat.find(pixelFormat);
    return found != description.linearTextureAlignmentByPixelFormat.end() ? found->second
                                                                          : description.linearTextureAlignment;
}

// The bit number is the sample count itself, so a count of 4 tests mask 0x10. The check against 32
// comes first because a shift by 32 or more would be undefined.
bool Device::supportsTextureSampleCount(uint32_t count) const {
    return count < 32 && (description.supportedSampleCounts & (1u << count)) != 0;
}

Ref<CommandQueue> Device::newCommandQueue() { return std::make_shared<CommandQueue>(this); }

Ref<Buffer> Device::newBuffer(uint64_t length, uint32_t options) {
    // Each buffer reserves its length rounded up to 256, plus 256 more: 100 and 256 both advance
    // the counter by 512, and 0 by 256, so even empty buffers get distinct addresses. The atomic
    // add returns the old value, giving concurrent callers separate ranges.
    const uint64_t address = nextAddress.fetch_add((length + 255) / 256 * 256 + 256);
    return std::make_shared<Buffer>(length, options, address);
}

Ref<Event> Device::newEvent() { return std::make_shared<Event>(); }

Ref<Texture> Device::newTexture(const TextureDescriptor& desc) {
    auto texture = std::make_shared<Texture>(desc);
    texture->allocateTexels();
    return texture;
}

Ref<ArgumentEncoder> Device::newArgumentEncoder(const std::vector<ArgumentDescriptor>& arguments) {
    return std::make_shared<ArgumentEncoder>(arguments);
}

ArgumentEncoder::ArgumentEncoder(std::vector<ArgumentDescriptor> descriptors) : arguments(std::move(descriptors)) {}

// The length is the end of the furthest slot times 8 bytes, whatever the order of the arguments.
// Index 3 with array length 4 ends at slot 7, giving 56; an array length of 0 counts as 1, and no
// arguments give 0.
uint64_t ArgumentEncoder::encodedLength() const {
    uint64_t end = 0;
    for (const ArgumentDescriptor& argument : arguments) {
        end = std::max<uint64_t>(end, uint64_t(argument.index) + std::max<uint32_t>(argument.arrayLength, 1));
    }
    return end * 8;
}

void ArgumentEncoder::setArgumentBuffer(const Ref<Buffer>& buffer, uint64_t offset) {
    argumentBuffer = buffer;
    argumentBufferOffset = offset;
}

// The offset is ignored. This and the other setters log the slot and the object's raw pointer,
// without taking a reference or touching the argument buffer; setting a slot again adds a second
// entry.
void ArgumentEncoder::setBuffer(const Ref<Buffer>& buffer, uint64_t, uint32_t index) {
    writes.emplace_back(index, buffer.get());
}

void ArgumentEncoder::setTexture(const Ref<Texture>& texture, uint32_t index) {
    writes.emplace_back(index, texture.get());
}

void ArgumentEncoder::setSamplerState(const Ref<SamplerState>& sampler, uint32_t index) {
    writes.emplace_back(index, sampler.get());
}

Ref<SamplerState> Device::newSamplerState(const SamplerDescriptor& desc) {
    return std::make_shared<SamplerState>(desc);
}

// Only entry points are extracted and the rest of the source is not checked. Finding none counts
// as failure.
Ref<Library> Device::newLibraryWithSource(const std::string& source, Error* error) {
    // An entry point is "<stage> <return type...> <name> (": the last word before the
    // first parenthesis that follows a stage keyword.
    auto library = std::make_shared<Library>();
    const std::vector<std::string> tokens = words(source);
    for (size_t i = 0; i < tokens.size(); i++) {
        FunctionType type;
        if (tokens[i] == "vertex") {
            type = FunctionType::Vertex;
        } else if (tokens[i] == "fragment") {
            type = FunctionType::Fragment;
        } else if (tokens[i] == "kernel") {
            type = FunctionType::Kernel;
        } else {
            continue;
        }
        size_t j = i + 1;
        while (j < tokens.size() && tokens[j] != "(" && tokens[j] != "{" && tokens[j] != ";") {
            j++;
        }
        // At least two words, a return type and a name, must stand between the keyword and the
        // parenthesis. In "kernel void f(" i is 0 and j is 3, so the name is token 2.
        if (j < tokens.size() && tokens[j] == "(" && j >= i + 3) {
            library->functions.push_back(std::make_shared<Function>(tokens[j - 1], type));
        }
        // Scanning resumes after the token that stopped the search, so the words already passed
        // are not looked at again.
        i = j;
    }
    if (library->functions.empty()) {
        if (error != nullptr) {
            error->description = "the source declares no vertex, fragment or kernel function";
        }
        return nullptr;
    }
    return library;
}

// The bytes are read as source text. The explicit size means they need no terminating zero.
Ref<Library> Device::newLibraryWithData(const void* data, size_t size, Error* error) {
    if (data == nullptr || size == 0) {
        if (error != nullptr) {
            error->description = "the library data is empty";
        }
        return nullptr;
    }
    return newLibraryWithSource(std::string(static_cast<const char*>(data), size), error);
}

Ref<RenderPipelineState> Device::newRenderPipelineState(const RenderPipelineDescriptor& desc, Error* error) {
    if (desc.vertexFunction == nullptr || desc.vertexFunction->type != FunctionType::Vertex) {
        if (error != nullptr) {
            error->description = "a render pipeline needs a vertex function";
        }
        return nullptr;
    }
    // A missing fragment function is accepted; only one of the wrong type is refused.
    if (desc.fragmentFunction != nullptr && desc.fragmentFunction->type != FunctionType::Fragment) {
        if (error != nullptr) {
            error->description = "the fragment function is not a fragment function";
        }
        return nullptr;
    }
    // Only successful creations are counted, since both failures return earlier.
    renderStates.fetch_add(1);
    return std::make_shared<RenderPipelineState>(desc);
}

Ref<ComputePipelineState> Device::newComputePipelineState(const Ref<Function>& function, Error* error) {
    if (function == nullptr || function->type != FunctionType::Kernel) {
        if (error != nullptr) {
            error->description = "a compute pipeline needs a kernel function";
        }
        return nullptr;
    }
    return std::make_shared<ComputePipelineState>(function);
}

Ref<DepthStencilState> Device::newDepthStencilState(const DepthStencilDescriptor& desc) {
    return std::make_shared<DepthStencilState>(desc);
}

// Returns a copy made under the lock, so a later setDevices does not change the caller's list.
std::vector<Ref<Device>> copyAllDevices() {
    DeviceList& list = deviceList();
    std::lock_guard<std::mutex> lock(list.mutex);
    return list.devices;
}

Ref<Device> createSystemDefaultDevice() {
    DeviceList& list = deviceList();
    std::lock_guard<std::mutex> lock(list.mutex);
    if (list.devices.empty()) {
        return nullptr;
    }
    return list.devices[list.defaultIndex];
}

// Builds new Device objects on every call; references obtained earlier still point to the old
// ones. A default index out of range falls back to 0, so index 5 with two devices selects the
// first.
void setDevices(const std::vector<DeviceDesc>& devices, size_t defaultIndex) {
    DeviceList& list = deviceList();
    std::lock_guard<std::mutex> lock(list.mutex);
    list.devices.clear();
    for (const DeviceDesc& desc : devices) {
        list.devices.push_back(std::make_shared<Device>(desc));
    }
    list.defaultIndex = defaultIndex < devices.size() ? defaultIndex : 0;
}

// Restores the initial description with a new object, and leaves the operating system version as
// it was set.
void resetDevices() { setDevices({DeviceDesc{}}, 0); }

int operatingSystemMajorVersion() { return osMajor.load(); }

void setOperatingSystemMajorVersion(int major) { osMajor.store(major); }

AutoreleasePool::AutoreleasePool() { openPools.fetch_add(1); }

AutoreleasePool::~AutoreleasePool() { openPools.fetch_sub(1); }

// The count is shared by all threads and returns to zero once every pool has been destroyed.
int AutoreleasePool::openCount() { return openPools.load(); }

CaptureManager& CaptureManager::shared() {
    static CaptureManager manager;
    return manager;
}

// A second start simply replaces the captured device. The pointer is not owned, and passing null
// leaves the same state as stopCapture.
bool CaptureManager::startCapture(const Device* captured) {
    std::lock_guard<std::mutex> lock(mutex);
    device = captured;
    return true;
}

void CaptureManager::stopCapture() {
    std::lock_guard<std::mutex> lock(mutex);
    device = nullptr;
}

const Device* CaptureManager::capturedDevice() const {
    std::lock_guard<std::mutex> lock(mutex);
    return device;
}

} // namespace papple
