#pragma once
// What all drawing code of the program shares: the one drawing factory and
// text factory of the process, small helpers (solid brushes, path geometries,
// a drawing scope, the DrawText flag mapping onto text formats), and the
// render context: the drawing device one thread draws with, kept in a
// process-wide table by thread, tested and given a memory budget when made,
// replaced by a software device when lost, and released at exit.

#include <cstdint>

#include "image/process/IPConfigs.h"
#include "windowsystem/draw/DeviceContext.h"
#include "windowsystem/draw/Factory.h"
#include "windowsystem/draw/TextFactory.h"

/// One thread's drawing device set.
struct RenderContext {
    /// What the device runs on (a description of the processor).
    draw::Adapter adapter;
    /// The device the thread's contexts and window targets are made on; null while empty.
    draw::Ref<draw::Device> d2dDevice;
    /// 0: the normal device; 1: the software fall-back device.
    int32_t useWarp = 0;
    /// Sequence number given when the context was completed.
    uint64_t id = 0;
};

/// The process-wide drawing factory (made on first request; never null).
draw::Factory* GetD2DFactory();
/// The process-wide text factory.
draw::TextFactory* GetDWriteFactory();

/// Applies a DrawText flag word to a text format: 0x1 centre, 0x2 trailing; 0x4 paragraph centre, 0x8 far;
/// 0x20 or 0x100 no wrapping, else 0x10 whole-word wrapping, else wrapping; 0x100 no trimming, else an
/// ellipsis flag (0x4000 path, 0x8000 end, 0x40000 word) trims at characters (words with 0x40000) with the
/// ellipsis, a path keeping its file name; else trimming at characters without a sign.
void SetTextFormatFlags(draw::TextFormat* format, uint32_t flags);
/// The same for a text layout.
void SetTextFormatFlags(draw::TextLayout* layout, uint32_t flags);

/// Makes a solid brush of the colour on the target; throws the result (int32_t) on failure. `brush` is
/// emptied first.
void CreateSolidBrushOrThrow(draw::Ref<draw::SolidColorBrush>& brush, draw::DeviceContext* target,
                             const draw::ColorF& color);
/// An opaque black solid brush; throws the result (int32_t) on failure.
draw::Ref<draw::SolidColorBrush> CreateBlackBrushOrThrow(draw::DeviceContext* target);
/// The same into a slot (emptied first).
void CreateBlackBrushOrThrow(draw::Ref<draw::SolidColorBrush>& brush, draw::DeviceContext* target);
/// Drops the geometry in the slot and puts a new empty path geometry of the shared factory there.
draw::HResult RecreatePathGeometry(draw::Ref<draw::PathGeometry>& slot);

/// Drawing into a bitmap target within a saved drawing state: opening begins drawing and saves the state;
/// End (or the destructor) restores it, ends drawing and stores endDraw's result in the caller's result.
class BitmapDrawScope {
public:
    BitmapDrawScope(draw::DeviceContext* target, draw::HResult* result);
    ~BitmapDrawScope() { End(); }
    BitmapDrawScope(const BitmapDrawScope&) = delete;
    BitmapDrawScope& operator=(const BitmapDrawScope&) = delete;
    /// Sets the caller's result to ok; when active restores the state, ends drawing and stores the result.
    void End();
    bool IsActive() const { return _active; }

private:
    draw::DeviceContext* _target;
    draw::Ref<draw::DrawingStateBlock> _block;
    draw::HResult* _result;
    bool _active = false;
};

/// Fills the record with the calling thread's render context, making it when the thread has none: a device
/// on the normal adapter (`useWarp` 0) or the software one, with the wide formats and 2 GiB of memory
/// required of the normal device (a device that lacks them falls back to the software one once), and a
/// memory budget from the image-process settings. Later calls on the thread get the same device, whatever
/// they ask. `adapter` (usually null) chooses the adapter of a new device.
draw::HResult GetThreadRenderContext(RenderContext& record, int32_t useWarp,
                                     const draw::Adapter* adapter = nullptr);
/// Empties the record (the id is kept).
void ReleaseRenderContext(RenderContext& record);
/// Gives back a lost context: the thread's entry is removed when it is the record's, the record is emptied,
/// and a normal context is followed by a software one for the thread.
void ReleaseThreadRenderContext(RenderContext& record);
/// Empties the context table.
void ReleaseAllRenderContexts();
/// Exit clean-up of image processing: the context table and the disc-kernel table.
void ReleaseRenderResources();

namespace ImageProcess {
/// Start-up of image processing: keeps the settings, silences Little CMS's error log, builds the disc-kernel
/// table and makes the calling thread's render context (software when hardware acceleration is off).
draw::HResult initialize(IPConfigs* configs);
} // namespace ImageProcess

/// Test hooks: the adapters new devices are made on (the normal one and the software one), and back to the
/// processor for both.
void SetRenderAdapters(const draw::Adapter& normal, const draw::Adapter& software);
void ResetRenderAdapters();
