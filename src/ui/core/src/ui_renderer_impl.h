// The UI render interface's GPU side (see recompui/ui_renderer.h for its threads and
// the lifetimes it relies on). Private to the UI runtime and its tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <concurrentqueue.h>

#include <rml/RenderInterface.h>

#include "recompui/ui_renderer.h"
#include "ruzid/render_builders.h"
#include "ruzid/render_interface.h"

namespace recompui {

// Implements RmlUi's older render calls, which pass the full geometry with every draw; the
// compatibility base adapts them to the current interface. Except for image_queue, the state has
// no locking of its own, so calls that touch it must not overlap.
class RmlRenderInterface_VE64_impl final : public Rml::RenderInterfaceCompatibility {
public:
    // A host-visible buffer written through its mapping, from offset 0 each frame.
    struct DynamicBuffer {
        std::unique_ptr<ruzid::RenderBuffer> buffer;
        uint32_t size = 0;
        // Bytes written so far this frame, which is also the offset of the next append.
        uint32_t used = 0;
        // Null except between start and end; append writes through it.
        uint8_t* mapped = nullptr;
        uint32_t flags = 0;
    };

    // What a draw needs to sample one texture. Inside this class the plain name means this struct,
    // while Rml::TextureHandle is the number used as its key. The set refers to the texture and is
    // declared after it, so it is destroyed first.
    struct TextureHandle {
        std::unique_ptr<ruzid::RenderTexture> texture;
        std::unique_ptr<ruzid::RenderDescriptorSet> set;
        // Becomes true once a frame list has recorded the barrier that makes the texture readable
        // by shaders.
        bool transitioned = false;
    };

    // An image waiting to be loaded by name. For rgba32, width and height describe the raw pixels
    // in bytes; for file they stay 0 and the contents are decoded.
    struct ImageFromBytes {
        static constexpr uint32_t file = 0;
        static constexpr uint32_t rgba32 = 1;
        uint32_t kind = file;
        uint32_t width = 0;
        uint32_t height = 0;
        std::string name;
        std::vector<char> bytes;
    };

    // The vertex shader's push constants.
    struct PushConstants {
        float transform[16];
        float translation[2];
    };
    // 16 and 2 floats of 4 bytes make 72, without padding. The pipeline layout reserves exactly
    // this size, so a new field has to be matched in the shader.
    static_assert(sizeof(PushConstants) == 72);

    // Reserved handles, created on first draw and kept by ReleaseTexture; generated handles start
    // after them.
    static constexpr Rml::TextureHandle white_texture = 0;
    static constexpr Rml::TextureHandle missing_texture = 1;

    RmlRenderInterface_VE64_impl(ruzid::RenderInterface* render_interface, ruzid::RenderDevice* device);
    ~RmlRenderInterface_VE64_impl() override;

    void RenderGeometry(Rml::Vertex* vertices, int num_vertices, int* indices, int num_indices,
                        Rml::TextureHandle texture, const Rml::Vector2f& translation) override;
    void EnableScissorRegion(bool enable) override;
    void SetScissorRegion(int x, int y, int width, int height) override;
    bool LoadTexture(Rml::TextureHandle& texture_handle, Rml::Vector2i& texture_dimensions,
                     const Rml::String& source) override;
    bool GenerateTexture(Rml::TextureHandle& texture_handle, const Rml::byte* source,
                         const Rml::Vector2i& source_dimensions) override;
    void ReleaseTexture(Rml::TextureHandle texture) override;
    void SetTransform(const Rml::Matrix4f* transform) override;

    void start(ruzid::RenderCommandList* list, int width, int height);
    void end(ruzid::RenderCommandList* list, ruzid::RenderFramebuffer* framebuffer);
    void queue_image(ImageFromBytes&& image);

    void resize_dynamic_buffer(DynamicBuffer& buffer, uint32_t new_size, bool map);
    bool create_texture(Rml::TextureHandle handle, const uint8_t* pixels, Rml::Vector2i dimensions);
    void flush_image_from_bytes_queue();

    // Read by tests.
    const DynamicBuffer& get_vertex_buffer() const { return vertex_buffer; }
    const DynamicBuffer& get_index_buffer() const { return index_buffer; }
    const ruzid::RenderBuffer* get_texture_upload_buffer() const { return texture_upload_buffer.get(); }
    uint32_t get_sample_count() const { return multisampling.sampleCount; }
    bool has_texture(Rml::TextureHandle handle) const { return textures.contains(handle); }
    const ruzid::RenderTexture* get_texture(Rml::TextureHandle handle) const {
        const auto found = textures.find(handle);
        return found != textures.end() ? found->second.texture.get() : nullptr;
    }

private:
    uint32_t append(DynamicBuffer& buffer, const void* data, uint32_t bytes);
    void insert_texture(Rml::TextureHandle handle, std::unique_ptr<ruzid::RenderTexture> texture);
    void submit_copy_and_wait();
    void set_full_viewport();

    ruzid::RenderInterface* render_interface;
    ruzid::RenderDevice* device;
    int scissor_x = 0, scissor_y = 0, scissor_width = 0, scissor_height = 0;
    int target_width = 0, target_height = 0;
    ruzid::RenderMultisampling multisampling;
    // combined is projection times transform, and draws read only that. Whoever changes one of the
    // two has to rebuild it, as start and SetTransform do.
    Rml::Matrix4f projection;
    Rml::Matrix4f transform;
    Rml::Matrix4f combined;
    std::unordered_map<Rml::TextureHandle, TextureHandle> textures;
    Rml::TextureHandle next_handle = 2;
    DynamicBuffer vertex_buffer;
    DynamicBuffer index_buffer;
    std::unique_ptr<ruzid::RenderSampler> linear_sampler;
    std::unique_ptr<ruzid::RenderShader> vertex_shader;
    std::unique_ptr<ruzid::RenderShader> pixel_shader;
    std::unique_ptr<ruzid::RenderDescriptorSet> sampler_set;
    // Stays alive after the constructor because each new texture creates its descriptor set from
    // it.
    std::unique_ptr<ruzid::RenderDescriptorSetBuilder> texture_set_builder;
    std::unique_ptr<ruzid::RenderPipelineLayout> pipeline_layout;
    std::unique_ptr<ruzid::RenderPipeline> pipeline;
    std::unique_ptr<ruzid::RenderPipeline> multisampled_pipeline;
    // This target and the three members after it are used only with multisampling. The first three
    // are made by start for the current size; resolve_set is created once and pointed at each new
    // resolve_target.
    std::unique_ptr<ruzid::RenderTexture> multisampled_target;
    std::unique_ptr<ruzid::RenderTexture> resolve_target;
    std::unique_ptr<ruzid::RenderFramebuffer> target_framebuffer;
    std::unique_ptr<ruzid::RenderDescriptorSet> resolve_set;
    std::unique_ptr<ruzid::RenderBuffer> screen_triangle_buffer;
    // Declared before copy_list, which is created from it, so the list is destroyed first.
    std::unique_ptr<ruzid::RenderCommandQueue> copy_queue;
    std::unique_ptr<ruzid::RenderCommandList> copy_list;
    std::unique_ptr<ruzid::RenderBuffer> texture_upload_buffer;
    std::unique_ptr<ruzid::RenderCommandFence> fence;
    // Starts at 0 with no buffer behind it, so the first upload always allocates one.
    uint64_t texture_upload_buffer_size = 0;
    uint64_t screen_triangle_buffer_size = 3 * sizeof(Rml::Vertex);
    uint32_t texture_binding_index = 0;
    ruzid::RenderInputSlot vertex_slot;
    // Set from start to end only; null makes RenderGeometry ignore its calls.
    ruzid::RenderCommandList* current_list = nullptr;
    bool scissor_enabled = false;
    // Buffers outgrown during a frame, kept for the draws that still read them and freed by the
    // next start.
    std::vector<std::unique_ptr<ruzid::RenderBuffer>> stale_buffers;
    // Images may be queued from other threads; image_table has no such protection and is filled
    // only by flush_image_from_bytes_queue.
    moodycamel::ConcurrentQueue<ImageFromBytes> image_queue;
    std::unordered_map<std::string, ImageFromBytes> image_table;
};

} // namespace recompui
