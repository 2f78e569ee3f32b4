#pragma once
// What the page's bindings hand JavaScript of a picture: copies of the
// core's buffers as typed arrays of JavaScript's own heap (so the worker
// can move them to the page), and a composed picture as the sprite viewers
// draw it.

#include "formats/Picture.h"
#include "formats/Rgb565Bitmap.h"

#include <emscripten/val.h>

#include <cstdint>
#include <vector>

namespace kelvandor::web {

// A copy of values as a typed array: Uint8Array, Uint16Array, Int32Array.
template <typename Value>
emscripten::val TypedArrayOf(const char* type, const std::vector<Value>& values)
{
    return emscripten::val::global(type).new_(emscripten::typed_memory_view(values.size(), values.data()));
}

// A composed surface as the viewers show it: { width, height, rgba (its
// picture), rgb565 (its words, for the pixel readout), damaged }.
inline emscripten::val ComposedPicture(const Rgb565Bitmap& surface, const TRgbaPicture& picture, bool damaged)
{
    emscripten::val out = emscripten::val::object();
    out.set("width", surface.Width());
    out.set("height", surface.Height());
    out.set("rgba", TypedArrayOf("Uint8Array", picture.Pixels));
    out.set("rgb565", TypedArrayOf("Uint16Array", surface.Pixels()));
    out.set("damaged", damaged);
    return out;
}

} // namespace kelvandor::web
