#pragma once
// Animations as lossless animated WebP, the export's own format for them:
// the canvas, frames and times every animation export shares (Picture.h),
// alpha and colours kept exactly.

#include "formats/asypf.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace kelvandor {

// Animation AAnimationIndex of definition AIndex as a lossless animated
// WebP: one frame per played frame, each its image alone on a transparent
// canvas, shown for the frame's Time in milliseconds. It loops forever,
// or plays once and holds its last frame when a frame of time 0 stops it.
// Consecutive frames that show the same pixels become one frame of their
// summed time, and one picture throughout becomes a still WebP without a
// time (the sidecar keeps it); a time beyond the format's 24 bits is kept
// by adding frames that change nothing. Indices outside their arrays and
// an animation without frames throw EArgumentOutOfRange; a canvas above
// 16383 pixels a side or MaxPicturePixels throws EPictureTooLarge.
[[nodiscard]] std::vector<uint8_t> EncodeAnimationWebp(const TAsYpf& Ypf, int32_t AIndex, int32_t AAnimationIndex);

// Hands each frame to Show: its RGBA pixels (Width x 4 bytes a row) and its
// time in milliseconds.
using TFrameSource = std::function<void(const std::function<void(const std::vector<uint8_t>& Pixels, uint32_t Time)>& Show)>;
// Frames of one canvas as a lossless animated WebP, looping forever or, with
// Loop false, played once; the encoder behind EncodeAnimationWebp.
[[nodiscard]] std::vector<uint8_t> EncodeFramesWebp(int32_t Width, int32_t Height, bool Loop, const TFrameSource& Frames);

} // namespace kelvandor
