#include "video/vp8_encoder.hpp"

#include <algorithm>

#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

namespace quorbit {

I420Planes layOutI420(int width, int height, std::vector<std::uint8_t>& planes) {
    const int halfWidth = (width + 1) / 2, halfHeight = (height + 1) / 2;
    const std::size_t lumaSize = static_cast<std::size_t>(width) * height;
    const std::size_t chromaSize = static_cast<std::size_t>(halfWidth) * halfHeight;
    planes.resize(lumaSize + 2 * chromaSize);
    return {planes.data(), planes.data() + lumaSize, planes.data() + lumaSize + chromaSize, halfWidth, halfHeight};
}

struct Vp8Encoder::Codec {
    vpx_codec_ctx_t context{};
    vpx_codec_enc_cfg_t config{};
    vpx_image_t image{};
    bool open = false;
};

Vp8Encoder::Vp8Encoder() : codec_(new Codec) {}

Vp8Encoder::~Vp8Encoder() {
    if (codec_->open) vpx_codec_destroy(&codec_->context);
    delete codec_;
}

void Vp8Encoder::setBitrate(unsigned kbps) { wantedKbps_ = std::clamp(kbps, kVideoMinKbps, kVideoMaxKbps); }

Status Vp8Encoder::configure(int width, int height) {
    if (codec_->open) vpx_codec_destroy(&codec_->context);
    codec_->open = false;
    vpx_codec_enc_cfg_t& config = codec_->config;
    if (vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &config, 0) != VPX_CODEC_OK)
        return fail("VP8: no default settings");
    config.g_w = static_cast<unsigned>(width);
    config.g_h = static_cast<unsigned>(height);
    config.g_timebase = {1, 1000};  // timestamps in milliseconds
    config.g_threads = 1;
    config.g_lag_in_frames = 0;  // each frame leaves as soon as it is encoded
    config.g_error_resilient = VPX_ERROR_RESILIENT_DEFAULT;
    config.rc_end_usage = VPX_CBR;
    config.rc_target_bitrate = kbps_ = wantedKbps_;
    config.rc_min_quantizer = 4;
    config.rc_max_quantizer = 56;
    config.rc_undershoot_pct = 100;
    config.rc_overshoot_pct = 15;
    config.rc_buf_initial_sz = 500;
    config.rc_buf_optimal_sz = 600;
    config.rc_buf_sz = 1000;
    config.rc_dropframe_thresh = 0;  // a still screen sends nothing anyway; every change is shown
    config.rc_resize_allowed = 0;
    // Key frames when the receiver asks (a loss it cannot mend) and after a long while.
    config.kf_mode = VPX_KF_AUTO;
    config.kf_max_dist = 3000;
    if (vpx_codec_enc_init(&codec_->context, vpx_codec_vp8_cx(), &config, 0) != VPX_CODEC_OK)
        return fail("VP8: cannot start the encoder for {}x{}", width, height);
    codec_->open = true;
    vpx_codec_control(&codec_->context, VP8E_SET_CPUUSED, 8);
    vpx_codec_control(&codec_->context, VP8E_SET_SCREEN_CONTENT_MODE, 1);
    vpx_codec_control(&codec_->context, VP8E_SET_NOISE_SENSITIVITY, 0);
    vpx_codec_control(&codec_->context, VP8E_SET_STATIC_THRESHOLD, 1);
    // A key frame may take three frames' share of the rate, not ten: it must not stall the stream.
    vpx_codec_control(&codec_->context, VP8E_SET_MAX_INTRA_BITRATE_PCT, 300);
    return ok;
}

Result<Vp8Encoder::Frame> Vp8Encoder::encode(const PixelView& picture, std::chrono::milliseconds timestamp, bool key) {
    if (picture.width <= 0 || picture.height <= 0 || picture.width > 16383 || picture.height > 16383)
        return fail("VP8: a picture of {}x{} cannot be encoded", picture.width, picture.height);
    if (!codec_->open || codec_->config.g_w != static_cast<unsigned>(picture.width) ||
        codec_->config.g_h != static_cast<unsigned>(picture.height)) {
        if (auto configured = configure(picture.width, picture.height); !configured)
            return std::unexpected(configured.error());
        key = true;
    }
    if (unsigned wanted = wantedKbps_; wanted != kbps_) {
        codec_->config.rc_target_bitrate = kbps_ = wanted;
        vpx_codec_enc_config_set(&codec_->context, &codec_->config);
    }
    if (auto converted = toI420(picture, planes_); !converted) return std::unexpected(converted.error());
    vpx_img_wrap(&codec_->image, VPX_IMG_FMT_I420, static_cast<unsigned>(picture.width),
                 static_cast<unsigned>(picture.height), 1, planes_.data());
    if (vpx_codec_encode(&codec_->context, &codec_->image, timestamp.count(), 1, key ? VPX_EFLAG_FORCE_KF : 0,
                         VPX_DL_REALTIME) != VPX_CODEC_OK)
        return fail("VP8: {}", vpx_codec_error(&codec_->context));
    bytes_.clear();
    Frame frame;
    vpx_codec_iter_t iterator = nullptr;
    while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(&codec_->context, &iterator)) {
        if (packet->kind != VPX_CODEC_CX_FRAME_PKT) continue;
        auto* begin = static_cast<const std::uint8_t*>(packet->data.frame.buf);
        bytes_.insert(bytes_.end(), begin, begin + packet->data.frame.sz);
        frame.key = frame.key || (packet->data.frame.flags & VPX_FRAME_IS_KEY);
    }
    frame.bytes = bytes_;
    return frame;
}

}  // namespace quorbit
