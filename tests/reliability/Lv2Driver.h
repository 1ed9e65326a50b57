// Loads the built LV2 bundle's binary as a host does (dlopen, lv2_descriptor) and runs one of
// its plug-ins with a control port per parameter. LV2 fixes the sample rate at instantiation
// and carries 32-bit samples only, so the walk's rate and width are ignored here.
#pragma once

#include "HostScript.h"

#include <lv2/core/lv2.h>

#include <dlfcn.h>

#include <cmath>
#include <string>
#include <string_view>

namespace ferrovox::reliability {

// Owns the loaded binary. Descriptors returned by find() point into it, so the library must
// outlive every driver built from them.
class Lv2Library {
  public:
    // A failed load or a missing symbol leaves entry_ null, which find() reports as nullptr.
    explicit Lv2Library(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
        if (handle_)
            entry_ = reinterpret_cast<LV2_Descriptor_Function>(dlsym(handle_, "lv2_descriptor"));
    }
    ~Lv2Library() {
        if (handle_)
            dlclose(handle_);
    }
    Lv2Library(const Lv2Library&) = delete;
    Lv2Library& operator=(const Lv2Library&) = delete;

    // The plug-in whose URI ends in "mono" (or not).
    const LV2_Descriptor* find(bool mono) const {
        // The index grows until the entry function returns null, which is how LV2 marks the end of
        // the list.
        for (std::uint32_t i = 0; entry_; ++i) {
            const LV2_Descriptor* d = entry_(i);
            if (!d)
                break;
            const std::string_view uri(d->URI);
            if ((uri.size() >= 4 && uri.substr(uri.size() - 4) == "mono") == mono)
                return d;
        }
        return nullptr;
    }

  private:
    void* handle_;
    LV2_Descriptor_Function entry_ = nullptr;
};

// Runs one instance from instantiate to cleanup. The ports hold addresses of this object's own
// arrays, so it can't be copied.
class Lv2Driver {
  public:
    Lv2Driver(const LV2_Descriptor* descriptor, bool mono, double rate = 48000.0)
        : d_(descriptor), mono_(mono), sides_(mono ? 1 : 2) {
        for (int p = 0; p < kNumParams; ++p)
            controls_[p] = kParameters[static_cast<std::size_t>(p)].defaultValue;
        std::uint32_t seed = 5;
        fillNoise(in_, 2 * kMaxBlock, seed);
        // The descriptor is used unchecked and must not be null; a refused instantiation shows up
        // as ok() being false.
        instance_ = d_->instantiate(d_, rate, "", nullptr);
        if (!instance_)
            return;
        const std::uint32_t controls = mono ? kNumMonoParams : kNumParams;
        for (std::uint32_t p = 0; p < controls; ++p)
            d_->connect_port(instance_, p, &controls_[p]);
        // Audio ports follow the controls, inputs before outputs: with two sides they are controls
        // + 0 and + 1 for input, + 2 and + 3 for output.
        for (int s = 0; s < sides_; ++s) {
            d_->connect_port(instance_, controls + static_cast<std::uint32_t>(s), in_ + s * kMaxBlock);
            d_->connect_port(instance_, controls + static_cast<std::uint32_t>(sides_ + s),
                             out_ + s * kMaxBlock);
        }
        // LV2 lets a plug-in leave activate and deactivate null.
        if (d_->activate)
            d_->activate(instance_);
    }
    ~Lv2Driver() {
        if (!instance_)
            return;
        if (d_->deactivate)
            d_->deactivate(instance_);
        d_->cleanup(instance_);
    }
    Lv2Driver(const Lv2Driver&) = delete;
    Lv2Driver& operator=(const Lv2Driver&) = delete;

    bool ok() const { return instance_ != nullptr; }

    // Only stores the value; the plug-in reads it through the connected port at the next run(). In
    // mono, a parameter without a mono id is ignored.
    void set(Param p, float v) {
        if (!mono_)
            controls_[index(p)] = v;
        else if (const auto id = monoId(p))
            controls_[*id] = v;
    }

    // Needs ok() to be true and frames no larger than kMaxBlock, the room each side has.
    void process(std::int64_t frames, double, bool) {
        if (frames <= 0)
            return;
        d_->run(instance_, static_cast<std::uint32_t>(frames));
        for (int s = 0; s < sides_; ++s)
            for (std::int64_t i = 0; i < frames; ++i)
                allFinite = allFinite && std::isfinite(out_[s * kMaxBlock + i]);
    }

    // Stays false once any output sample has been non-finite.
    bool allFinite = true;

  private:
    const LV2_Descriptor* d_;
    bool mono_;
    int sides_;
    LV2_Handle instance_ = nullptr;
    float controls_[kNumParams] = {};
    // Side s starts at s * kMaxBlock, so the second side begins at sample 8192.
    float in_[2 * kMaxBlock] = {};
    float out_[2 * kMaxBlock] = {};
};

} // namespace ferrovox::reliability
