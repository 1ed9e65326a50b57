/* The benchmark host's floor: a stereo LV2 plug-in that copies its input to its output. */
#include <lv2/core/lv2.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/* Zeroed by calloc in instantiate, so a port that was never connected is null. The host owns the
   buffers. */
typedef struct {
    const float* in[2];
    float* out[2];
} Passthrough;

static LV2_Handle instantiate(const LV2_Descriptor* d, double rate, const char* path,
                              const LV2_Feature* const* features) {
    (void)d;
    (void)rate;
    (void)path;
    (void)features;
    return calloc(1, sizeof(Passthrough));
}

static void connect_port(LV2_Handle h, uint32_t port, void* data) {
    Passthrough* p = (Passthrough*)h;
    /* Ports 0 and 1 are the inputs and 2 and 3 the outputs, so port 3 sets out[1]. Higher numbers
       are ignored. */
    if (port < 2)
        p->in[port] = (const float*)data;
    else if (port < 4)
        p->out[port - 2] = (float*)data;
}

static void run(LV2_Handle h, uint32_t frames) {
    Passthrough* p = (Passthrough*)h;
    /* A host may run in place, with one buffer for both ends. That channel already holds its
       output, and memcpy may not be given overlapping ranges. */
    for (int c = 0; c < 2; ++c)
        if (p->out[c] != p->in[c])
            memcpy(p->out[c], p->in[c], frames * sizeof(float));
}

static void cleanup(LV2_Handle h) { free(h); }

static const LV2_Descriptor descriptor = {
    "urn:ferrovox:bench:passthrough", instantiate, connect_port, NULL, run, NULL, cleanup, NULL};

/* Hosts count up from 0 until they get NULL. */
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) { return index == 0 ? &descriptor : NULL; }
