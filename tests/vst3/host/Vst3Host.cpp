// ferrovox-vst3host <Ferrovox.vst3 module> <check> <stereo|mono> [arguments]
// A VST3 host of our own: loads the module as hosts do (the module entry, GetPluginFactory),
// creates a strip's processor and its edit controller, drives them through their VST3 calls,
// and runs the shared checks (PluginHost.h) and the VST3-only ones: factory and classes,
// controller parameters and texts, buses and arrangements, the bypass, state streams. Prints
// what it found and exits 0 when every expectation holds.
#include "Vst3Instance.h"

#include <travesty/audio_processor.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/factory.h>
#include <travesty/unit.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace {

using namespace pluginhost;
using namespace vst3host;
// The units hosts group the controls in: the root (the strip as a whole, and the bypass) and
// one per part of the strip, each with the stable IDs of its controls.
struct ExpectedUnit {
    // Matches the unit_id a parameter reports. In kUnits it also equals the entry's position, and
    // checkParams relies on that when it reads unit i.
    std::int32_t id;
    const char* name;
    // Parameter IDs, not positions in the parameter list. The table serves both strips, so it also
    // holds ID 20, which the mono controller refuses.
    std::vector<std::uint32_t> controls;
};
// The order is part of the check: entry i is compared with what get_unit_info returns for index i.
// Each control ID from 0 to 21 stands in exactly one unit, so the order of the units cannot change
// what unitOf finds.
const std::vector<ExpectedUnit> kUnits = {
    {0, "Strip", {12, 13, 14, kBypassId}}, {1, "EQ", {0, 1, 2, 3, 4, 5, 6, 7}},
    {2, "Compressor", {8, 9, 10, 11}},     {3, "Tape", {15}},
    {4, "Filters", {16, 17, 18, 19}},      {5, "Output", {20, 21}},
};
// Finds the unit by searching each list in turn: ID 9 is in the third entry, so it gives 2, and
// the bypass gives 0, the root.
std::int32_t unitOf(std::uint32_t id) {
    for (const auto& u : kUnits)
        if (std::find(u.controls.begin(), u.controls.end(), id) != u.controls.end())
            return u.id;
    // No entry of kUnits has this ID, so a control missing from the table fails the unit
    // comparison instead of passing as a member of the root.
    return -99;
}

// The meters a host reads: read-only parameters, in dB over these ranges.
struct ExpectedMeter {
    // The four-character code that names the meter in the parameter info and in the output changes
    // of a processed block.
    std::uint32_t id;
    const char* name;
    // The ends of a linear scale: normalised 0 is the minimum, 1 the maximum. Halfway is 20 dB for
    // the gain reduction and -32 dB for the output peak.
    double minimum, maximum;
};
// Packs four characters with the first in the highest byte: "FvGR" gives 0x46764752. The array
// reference of length 5 admits only literals of four characters and their terminator, and the cast
// through uint8_t keeps a negative char from spreading its sign bits over the other bytes.
constexpr std::uint32_t fourCc(const char (&c)[5]) {
    return (std::uint32_t(std::uint8_t(c[0])) << 24) | (std::uint32_t(std::uint8_t(c[1])) << 16) |
           (std::uint32_t(std::uint8_t(c[2])) << 8) | std::uint32_t(std::uint8_t(c[3]));
}
// The order counts twice: checkParams expects the meters in it after the bypass, and checkMeters
// takes entry 0 as the gain reduction and entry 1 as the peak.
constexpr ExpectedMeter kMeters[] = {{fourCc("FvGR"), "Gain Reduction", 0.0, 40.0},
                                     {fourCc("FvPk"), "Output Peak", -70.0, 6.0}};
// Must equal the number of entries in kMeters: the parameter count and the index past the last
// parameter are worked out from it.
constexpr std::size_t kMeterCount = 2;
// IDs of the controls that checkMeters sets to bring the compressor in or keep it out.
constexpr std::uint32_t kThreshId = 8, kInvWetId = 11, kChaBusId = 13;

// Links the shared runner to the module. The runner sees plain Instance objects through create(),
// while the checks below need the VST3 interfaces and take their instances from createVst3() or
// instance(). The instances a check creates end with that check, while module_ still exists.
class Vst3Format final : public Format {
  public:
    bool load(const std::string& path, std::string& error) override { return module_.load(path, error); }
    std::unique_ptr<Instance> create(Strip s) override { return module_.create(s); }
    // Same object as create() gives, but with its full type, so a check can reach the component,
    // processor and controller interfaces. It reports nothing; the caller handles null.
    std::unique_ptr<Vst3Instance> createVst3(Strip s) { return module_.create(s); }
    // The set-up of a check: a strip's processor and controller, activated at `rate` when one is
    // given. A failure goes into the report and gives nothing, so the check ends there.
    std::unique_ptr<Vst3Instance> instance(Strip s, Report& r, std::optional<double> rate = std::nullopt) {
        auto p = createVst3(s);
        // Without a rate the activation is skipped and a created pair is enough. The test of p
        // comes first so that activate() is not called on null.
        const bool ok = p && (!rate || p->activate(*rate));
        // Recorded on success too, so the report shows each set-up. With a rate, a failure may
        // come from the creation or from the activation.
        r.expect(ok, "a processor and a controller are created" +
                         (rate ? " and activated at " + str(*rate) + " Hz" : std::string()));
        // When only the activation failed, p still owns the instance and destroys it on return, so
        // a caller sees either a usable instance or null.
        return ok ? std::move(p) : nullptr;
    }

    // The keys are the check names for the command line. The lambdas capture this, so the format
    // object has to outlive the map; main keeps it until runHost returns.
    std::map<std::string, std::function<void(Strip, Report&)>> checks() override {
        return {{"factory", [this](Strip s, Report& r) { checkFactory(s, r); }},
                {"params", [this](Strip s, Report& r) { checkParams(s, r); }},
                {"buses", [this](Strip s, Report& r) { checkBuses(s, r); }},
                {"bypass", [this](Strip s, Report& r) { checkBypass(s, r); }},
                {"streams", [this](Strip s, Report& r) { checkStreams(s, r); }},
                {"misuse", [this](Strip s, Report& r) { checkMisuse(s, r); }},
                {"silence", [this](Strip s, Report& r) { checkSilence(s, r); }},
                {"meters", [this](Strip s, Report& r) { checkMeters(s, r); }}};
    }

  private:
    void checkFactory(Strip s, Report& r);
    void checkParams(Strip s, Report& r);
    void checkBuses(Strip s, Report& r);
    void checkBypass(Strip s, Report& r);
    void checkStreams(Strip s, Report& r);
    void checkMisuse(Strip s, Report& r);
    void checkSilence(Strip s, Report& r);
    void checkMeters(Strip s, Report& r);

    // Owns the loaded module that each instance comes from, for the whole life of the format
    // object.
    Vst3Module module_;
};

// Works in three stages: the factory's interfaces and class lists, then 64 live instances for the
// alignment, then single objects created straight through the factory to follow their interfaces
// and reference counts. The last stage goes around Vst3Instance because it has to see the raw
// results.
void Vst3Format::checkFactory(Strip s, Report& r) {
    v3_plugin_factory** factory = module_.factory();
    auto* f = v3_cpp_obj(factory);
    for (const auto* iid :
         {v3_funknown_iid, v3_plugin_factory_iid, v3_plugin_factory_2_iid, v3_plugin_factory_3_iid}) {
        void* p = nullptr;
        // Demanding the very same pointer for each interface is what lets the code below cast
        // factory to the version 2 and 3 types instead of keeping the queried pointers.
        r.expect(query(factory, iid, &p) == kOk && p == factory,
                 "the factory answers for each factory interface");
    }
    // The pointer starts as its own address, so finding null afterwards proves that the refused
    // query wrote null and did not just leave the variable alone.
    void* none = &none;
    r.expect(query(factory, v3_component_iid, &none) == kNoInterface && none == nullptr,
             "the factory is no component");

    v3_factory_info info{};
    r.expect(f->get_factory_info(factory, &info) == kOk, "factory info");
    r.expect(std::string_view(info.vendor) == "quillstone" &&
                 std::string_view(info.url) == "https://quillstone.example/",
             "the factory names the vendor");
    r.expect(info.flags == 0x10, "texts are Unicode");
    r.expect(f->num_classes(factory) == 4, "four classes: a processor and a controller per strip");

    auto* f2 = v3_cpp_obj(reinterpret_cast<v3_plugin_factory_2**>(factory));
    auto* f3 = v3_cpp_obj(reinterpret_cast<v3_plugin_factory_3**>(factory));
    // Two entries per strip, as each strip has two classes: indexes 0 and 1 are the stereo
    // processor and controller, 2 and 3 the mono ones.
    const ExpectedClass* order[4] = {&kStereoClass, &kStereoClass, &kMonoClass, &kMonoClass};
    for (std::int32_t i = 0; i < 4; ++i) {
        const ExpectedClass& e = *order[i];
        // Odd indexes are the controllers, which picks the expected ID, category and
        // sub-categories below.
        const bool controller = i % 2 == 1;
        const ClassId id = classId(controller ? e.controller : e.processor);
        std::string at = " of class ";
        at += std::to_string(i);
        const std::string_view category = controller ? "Component Controller Class" : "Audio Module Class";
        v3_class_info c1{};
        r.expect(f->get_class_info(factory, i, &c1) == kOk && sameId(c1.class_id, id), "class ID" + at);
        r.expect(c1.category == category && std::string_view(c1.name) == e.name &&
                     c1.cardinality == 0x7FFFFFFF,
                 "category, name and cardinality" + at);
        v3_class_info_2 c2{};
        r.expect(f2->get_class_info_2(factory, i, &c2) == kOk && sameId(c2.class_id, id),
                 "class ID (2)" + at);
        // Only a processor carries sub-categories; a controller has to report an empty text.
        r.expect(std::string_view(c2.sub_categories) == (controller ? "" : e.subCategories) &&
                     std::string_view(c2.vendor) == "quillstone" &&
                     std::string_view(c2.version) == FERROVOX_EXPECTED_VERSION,
                 "sub-categories, vendor and version" + at);
        v3_class_info_3 c3{};
        // The third version of the class info holds its texts in UTF-16, so they are converted
        // before they are compared with the same expected names.
        r.expect(f3->get_class_info_utf16(factory, i, &c3) == kOk && sameId(c3.class_id, id),
                 "class ID (3)" + at);
        r.expect(utf8(c3.name, 64) == e.name && utf8(c3.vendor, 64) == "quillstone" &&
                     utf8(c3.version, 64) == FERROVOX_EXPECTED_VERSION,
                 "Unicode name, vendor and version" + at);
    }
    v3_class_info past{};
    r.expect(f->get_class_info(factory, 4, &past) != kOk, "no class 4");
    r.expect(f3->set_host_context(factory, nullptr) == kOk, "the factory takes a host context");

    // Many strips at once, each object 16-byte aligned: the engine asks for that, and the 32-bit
    // Windows heap gives only 8 (each object starts with the interface a host holds).
    std::vector<std::unique_ptr<Vst3Instance>> many;
    bool aligned = true;
    for (int i = 0; i < 64; ++i) {
        // Uses createVst3() and not instance(), so the loop adds one result to the report instead
        // of 64.
        auto q = createVst3(s);
        // Stopping early leaves fewer than 64 in the list, so the expectation after the loop
        // reports the failure.
        if (!q)
            break;
        // Both addresses are tested because the processor and the controller are separate
        // allocations. One misaligned object keeps the flag false for the rest of the loop.
        aligned = aligned && reinterpret_cast<std::uintptr_t>(q->componentObject()) % 16 == 0 &&
                  reinterpret_cast<std::uintptr_t>(q->controllerObject()) % 16 == 0;
        many.push_back(std::move(q));
    }
    r.expect(many.size() == 64 && aligned, "64 processors and controllers at once, each 16-byte aligned");
    many.clear();

    // Creating: unknown classes and interfaces give nothing.
    ClassId unknown = classId("00112233445566778899AABBCCDDEEFF");
    // Filled with its own address again, so that null afterwards can only come from the call.
    void* out = &out;
    r.expect(f->create_instance(factory, unknown.data(), v3_component_iid, &out) != kOk && out == nullptr,
             "an unknown class creates nothing");
    const ClassId processorId = classId(classOf(s).processor), controllerId = classId(classOf(s).controller);
    // The refused call before this one has set the pointer to null, so it needs a non-null value
    // again for the next refusal to show.
    out = &out;
    r.expect(f->create_instance(factory, controllerId.data(), v3_component_iid, &out) == kNoInterface &&
                 out == nullptr,
             "a controller is no component");
    r.expect(f->create_instance(factory, processorId.data(), v3_audio_processor_iid, &out) == kOk && out,
             "a processor is created through its audio processor interface");
    // The counts are followed by hand from here: creation gives one reference and the query for
    // the component a second. The refused controller query adds none. Releasing the component must
    // then answer 1 and releasing the processor 0, so an extra or missing reference in any step
    // shows.
    if (out) {
        auto** processor = as<v3_audio_processor>(out);
        void* component = nullptr;
        r.expect(query(processor, v3_component_iid, &component) == kOk && component,
                 "the processor is also the component");
        // Non-null beforehand, so the query has to clear it as well as refuse.
        void* controller = &controller;
        r.expect(query(processor, v3_edit_controller_iid, &controller) == kNoInterface &&
                     controller == nullptr,
                 "the processor is not its own controller");
        if (component) {
            v3_tuid cid{};
            r.expect(v3_cpp_obj(as<v3_component>(component))->get_controller_class_id(component, cid) ==
                             kOk &&
                         sameId(cid, controllerId),
                     "the component names its controller");
            // Must come before the release of the processor below: both pointers belong to one
            // object, and this one gives back the reference of the query.
            r.expect(v3_cpp_obj_unref(as<v3_component>(component)) == 1, "references are counted");
        }
        r.expect(v3_cpp_obj_unref(processor) == 0, "the last release ends the processor");
    }
}

// Walks the parameter list by position: the controls, the bypass at index count, then the meters.
// Only get_parameter_info takes a position; the other parameter calls take the ID, so the two must
// not be mixed. Then come the text rules, the values set by the host, and the states.
void Vst3Format::checkParams(Strip s, Report& r) {
    auto p = instance(s, r);
    if (!p)
        return;
    v3_edit_controller** obj = p->controllerObject();
    v3_edit_controller* c = p->controller();
    const auto controls = controlsOf(s);
    const auto count = static_cast<std::int32_t>(controls.size());
    r.expect(c->get_parameter_count(obj) == count + 1 + static_cast<std::int32_t>(kMeterCount),
             "the controls, the bypass and the meters");
    // Shared by the display checks. In the loop it carries the text just shown into the parse that
    // follows, so those two steps have to stay in this order.
    v3_str_128 text{};
    for (std::int32_t i = 0; i < count; ++i) {
        const ExpectedControl& e = controls[static_cast<std::size_t>(i)];
        const std::string at = " of " + std::string(e.name);
        v3_param_info info{};
        r.expect(c->get_parameter_info(obj, i, &info) == kOk, "parameter " + std::to_string(i) + " has info");
        r.expect(info.param_id == e.id,
                 "stable ID " + std::to_string(e.id) + at + ", got " + std::to_string(info.param_id));
        r.expect(utf8(info.title, 128) == e.name && utf8(info.short_title, 128) == e.name, "title" + at);
        r.expect(utf8(info.units, 128) == e.label, "unit label '" + std::string(e.label) + "'" + at);
        r.expect(info.step_count == 0, "continuous" + at);
        // A float widens to double without loss, so the default can be compared bit for bit,
        // without a tolerance.
        r.expect(sameBits(info.default_normalised_value, static_cast<double>(e.defaultValue)),
                 "default" + at);
        r.expect(info.flags == V3_PARAM_CAN_AUTOMATE, "automatable" + at);
        r.expect(info.unit_id == unitOf(e.id),
                 "in unit " + std::to_string(unitOf(e.id)) + at + ", got " + std::to_string(info.unit_id));
        r.expect(sameBits(c->get_parameter_normalised(obj, e.id), static_cast<double>(e.defaultValue)),
                 "the controller starts at the default" + at);
        r.expect(c->get_parameter_string_for_value(obj, e.id, info.default_normalised_value, text) == kOk &&
                     utf8(text, 128) == e.defaultDisplay,
                 "the default shows as " + std::string(e.defaultDisplay) + at + ", got " + utf8(text, 128));
        double back = -1.0;
        // The text is truncated to its shown digits, so it is compared with the number the text
        // spells, not with the stored default. Both sides are floats because strtof gives one.
        r.expect(c->get_parameter_value_for_string(obj, e.id, text, &back) == kOk &&
                     sameBits(static_cast<float>(back), std::strtof(e.defaultDisplay, nullptr)),
                 "the shown default reads back" + at);
        // Exact equality with the double 0.3 also shows that the conversion does not pass through
        // a float, which would give about 0.30000001.
        r.expect(c->normalised_parameter_to_plain(obj, e.id, 0.3) == 0.3 &&
                     c->plain_parameter_to_normalised(obj, e.id, 0.3) == 0.3,
                 "plain values are the normalised values" + at);
    }
    v3_param_info bypass{};
    // The bypass directly follows the last control, so its position depends on the strip while its
    // ID does not.
    r.expect(c->get_parameter_info(obj, count, &bypass) == kOk && bypass.param_id == kBypassId,
             "after the controls the bypass, ID 'byps'");
    r.expect(bypass.step_count == 1 && bypass.flags == (V3_PARAM_CAN_AUTOMATE | V3_PARAM_IS_BYPASS) &&
                 bypass.default_normalised_value == 0.0 && utf8(bypass.title, 128) == "Bypass" &&
                 bypass.unit_id == 0,
             "the bypass is a switch, off by default, in the root unit");

    // The units: the root, then one per part of the strip below it; no programs.
    void* unitsObject = nullptr;
    // A successful query hands over a reference, which the release at the end of the block gives
    // back.
    r.expect(query(obj, v3_unit_information_iid, &unitsObject) == kOk && unitsObject,
             "the controller tells its units");
    if (unitsObject) {
        auto** uobj = as<v3_unit_information>(unitsObject);
        auto* u = v3_cpp_obj(uobj);
        r.expect(u->get_unit_count(uobj) == static_cast<std::int32_t>(kUnits.size()), "six units");
        for (std::size_t i = 0; i < kUnits.size(); ++i) {
            v3_unit_info ui{};
            const ExpectedUnit& e = kUnits[i];
            // The root has the parent -1 and the others the parent 0, so the tree is one level
            // deep. The program list -1 means none, in line with the count of 0 checked below.
            r.expect(u->get_unit_info(uobj, static_cast<std::int32_t>(i), &ui) == kOk && ui.id == e.id &&
                         ui.parent_unit_id == (e.id == 0 ? -1 : 0) && utf8(ui.name, 128) == e.name &&
                         ui.program_list_id == -1,
                     std::string("unit ") + e.name + (e.id == 0 ? " is the root" : " is below the root"));
        }
        v3_unit_info past{};
        r.expect(u->get_unit_info(uobj, static_cast<std::int32_t>(kUnits.size()), &past) != kOk &&
                     u->get_unit_info(uobj, -1, &past) != kOk && u->get_unit_info(uobj, 0, nullptr) != kOk,
                 "no unit past the last");
        r.expect(u->get_program_list_count(uobj) == 0, "no program lists");
        // IDs run from 0 to 5, so 6 is the first unknown one. The selection is read again after
        // the refusal to show that 4 is still selected.
        r.expect(u->select_unit(uobj, 4) == kOk && u->get_selected_unit(uobj) == 4 &&
                     u->select_unit(uobj, 6) != kOk && u->get_selected_unit(uobj) == 4,
                 "a unit can be selected, an unknown one not");
        v3_cpp_obj_unref(uobj);
    }
    r.expect(c->get_parameter_string_for_value(obj, kBypassId, 1.0, text) == kOk && utf8(text, 128) == "On",
             "bypass on shows as On");
    // The bypass is a switch, so a value between the ends becomes 0 or 1 where a control would
    // keep it.
    r.expect(c->normalised_parameter_to_plain(obj, kBypassId, 0.7) == 1.0, "a bypass above 0.5 is on");
    // Then the meters: read-only, so never automated (and not in the state, see checkMeters).
    for (std::size_t m = 0; m < kMeterCount; ++m) {
        v3_param_info meter{};
        const std::string at = " of meter " + std::string(kMeters[m].name);
        // Position count is the bypass, so meter m stands at count + 1 + m.
        r.expect(c->get_parameter_info(obj, count + 1 + static_cast<std::int32_t>(m), &meter) == kOk &&
                     meter.param_id == kMeters[m].id && utf8(meter.title, 128) == kMeters[m].name &&
                     utf8(meter.units, 128) == "dB",
                 "ID, title and unit" + at);
        r.expect(meter.flags == V3_PARAM_READ_ONLY, "read-only, not automatable" + at);
        // The middle of the range tests both ends at once: 20 dB for 0 to 40, -32 dB for -70 to 6.
        // The tolerance allows for rounding in the scaling.
        r.expect(std::fabs(c->normalised_parameter_to_plain(obj, meter.param_id, 0.5) -
                           0.5 * (kMeters[m].minimum + kMeters[m].maximum)) < 1e-9,
                 "plain values in dB over the range" + at);
    }
    v3_param_info past{};
    r.expect(c->get_parameter_info(obj, count + 1 + static_cast<std::int32_t>(kMeterCount), &past) != kOk,
             "no parameter past the meters");

    // Display texts: the VST build's, truncated, never rounded; values outside 0..1 as stored.
    struct Shown {
        double value;
        const char* text;
    };
    // 0.7 as a float is about 0.69999999, which cut after six decimals gives 0.699999. 0.123456789
    // gives 0.123456 where rounding would give 0.123457. The last two show that values outside the
    // range are first held at 1 and 0.
    for (const Shown& sh : {Shown{0.7, "0.699999"}, Shown{0.999999, "0.999998"},
                            Shown{0.123456789, "0.123456"}, Shown{1.5, "1.000000"}, Shown{-1.0, "0.000000"}})
        r.expect(c->get_parameter_string_for_value(obj, 13, sh.value, text) == kOk &&
                     utf8(text, 128) == sh.text,
                 "value " + str(sh.value) + " shows as " + sh.text + ", got " + utf8(text, 128));
    r.expect(c->get_parameter_string_for_value(obj, 13, std::numeric_limits<double>::quiet_NaN(), text) !=
                 kOk,
             "NaN has no text");
    struct Typed {
        std::uint32_t id;
        const char* text;
        double value; // -1: refused
    };
    // A number may be followed by a word, as in "0.25 eq", and blanks may come first. Out of range
    // differs from set_parameter_normalised: a typed 1.5 is refused, whereas a set value of 2.0 is
    // held at 1.
    for (const Typed& t : {Typed{0, "0.25", 0.25}, Typed{0, "0.25 eq", 0.25}, Typed{21, " 1 FADER", 1.0},
                           Typed{0, "1.5", -1.0}, Typed{0, "x", -1.0}, Typed{0, "", -1.0}}) {
        v3_str_128 typed{};
        utf16(typed, 128, t.text);
        // No row expects -7, so a call that reports success without writing a value fails the
        // comparison.
        double v = -7.0;
        const bool ok = c->get_parameter_value_for_string(obj, t.id, typed, &v) == kOk;
        r.expect(t.value < 0.0 ? !ok : (ok && v == t.value), std::string("typed '") + t.text + "'");
    }

    // Values the host sets on the controller: clamped, NaN ignored; unknown IDs refused.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    r.expect(c->set_parameter_normalised(obj, 3, 0.75) == kOk, "the controller takes a value");
    // The result is not looked at; what counts is that the 0.75 set just before is still there.
    c->set_parameter_normalised(obj, 3, nan);
    r.expect(c->get_parameter_normalised(obj, 3) == 0.75, "NaN keeps the value");
    c->set_parameter_normalised(obj, 3, 2.0);
    r.expect(c->get_parameter_normalised(obj, 3) == 1.0, "values above 1 are held at 1");
    // 22 is the first ID past the controls, and the largest 32-bit value would show up as -1 if it
    // were treated as signed.
    std::vector<std::uint32_t> unknown{22, 1000, 0xFFFFFFFF};
    // The mono strip lacks the control with ID 20, so the gap in its IDs has to be refused like
    // any other unknown one.
    if (s == Strip::Mono)
        unknown.push_back(20);
    for (std::uint32_t id : unknown) {
        r.expect(c->set_parameter_normalised(obj, id, 0.5) != kOk,
                 "ID " + std::to_string(id) + " is unknown");
        r.expect(c->get_parameter_string_for_value(obj, id, 0.5, text) != kOk,
                 "no text for ID " + std::to_string(id));
    }

    // The component state reaches the controller; short states change nothing.
    Bytes state = defaultChunk();
    // 0.25 is exact in a float, so the controller's double can be compared with == after the trip
    // through the chunk.
    putChunkValue(state, 21, 0.25f);
    MemoryStream full(state);
    r.expect(c->set_component_state(obj, full.stream()) == kOk &&
                 c->get_parameter_normalised(obj, 21) == 0.25,
             "the controller follows the component state");
    MemoryStream shortState(Bytes(state.begin(), state.begin() + 87));
    putChunkValue(state, 21, 0.5f);
    r.expect(c->set_component_state(obj, shortState.stream()) != kOk &&
                 c->get_parameter_normalised(obj, 21) == 0.25,
             "a short component state changes nothing");
    // Success with an empty stream is the expected answer: the values live in the component state,
    // which the controller receives through set_component_state.
    MemoryStream own;
    r.expect(c->get_state(obj, own.stream()) == kOk && own.bytes.empty(),
             "the controller has no state of its own");
    r.expect(c->create_view(obj, "editor") == nullptr, "no editor");
}

// Asks for the buses in both directions, then offers channel layouts. It needs no activation, so
// the instance is created without a rate.
void Vst3Format::checkBuses(Strip s, Report& r) {
    auto p = instance(s, r);
    if (!p)
        return;
    v3_component** cobj = p->componentObject();
    v3_component* c = p->component();
    v3_audio_processor** pobj = p->processorObject();
    v3_audio_processor* a = p->processor();
    const int channels = channelsOf(s);
    for (std::int32_t dir : {V3_INPUT, V3_OUTPUT}) {
        r.expect(c->get_bus_count(cobj, V3_AUDIO, dir) == 1 && c->get_bus_count(cobj, V3_EVENT, dir) == 0,
                 "one audio bus each way, no event bus");
        v3_bus_info info{};
        r.expect(c->get_bus_info(cobj, V3_AUDIO, dir, 0, &info) == kOk && info.channel_count == channels &&
                     info.bus_type == V3_MAIN && (info.flags & V3_DEFAULT_ACTIVE) && info.direction == dir,
                 "a main bus of the strip's channels, active by default");
        r.expect(c->get_bus_info(cobj, V3_AUDIO, dir, 1, &info) != kOk, "no second bus");
        r.expect(c->activate_bus(cobj, V3_AUDIO, dir, 0, 1) == kOk, "the bus can be activated");
    }
    const v3_speaker_arrangement stereo = V3_SPEAKER_L | V3_SPEAKER_R, mono = V3_SPEAKER_M;
    // Each strip takes only its own layout, so the accepted layout of one strip is the refused one
    // of the other.
    const v3_speaker_arrangement ours = s == Strip::Stereo ? stereo : mono;
    const v3_speaker_arrangement other = s == Strip::Stereo ? mono : stereo;
    // A set of bits, one per speaker: six channels in a single bus, to show that a wider bus is
    // refused too.
    v3_speaker_arrangement surround = stereo | V3_SPEAKER_C | V3_SPEAKER_LFE | V3_SPEAKER_LS | V3_SPEAKER_RS;
    struct Arrangement {
        std::vector<v3_speaker_arrangement> in, out;
        bool accepted;
    };
    // Only the strip's own layout, once each way, is accepted. The mixed row shows that the output
    // is checked as well as the input, and the last two rows have the right layouts but the wrong
    // number of buses.
    for (const Arrangement& ar :
         {Arrangement{{ours}, {ours}, true}, Arrangement{{other}, {other}, false},
          Arrangement{{ours}, {other}, false}, Arrangement{{surround}, {surround}, false},
          Arrangement{{ours, ours}, {ours}, false}, Arrangement{{}, {ours}, false}}) {
        // The table rows are const and the call takes pointers to non-const, so each row is copied
        // first.
        auto in = ar.in, out = ar.out;
        const bool ok = a->set_bus_arrangements(pobj, in.data(), static_cast<std::int32_t>(in.size()),
                                                out.data(), static_cast<std::int32_t>(out.size())) == kOk;
        r.expect(ok == ar.accepted, std::string(ar.accepted ? "accepts" : "refuses") + " an arrangement of " +
                                        std::to_string(in.size()) + " in, " + std::to_string(out.size()) +
                                        " out");
    }
    v3_speaker_arrangement got = 0;
    // Read after the refused offers, so it also shows that none of them replaced the layout
    // accepted first.
    r.expect(a->get_bus_arrangement(pobj, V3_OUTPUT, 0, &got) == kOk && got == ours, "the bus arrangement");
    r.expect(a->can_process_sample_size(pobj, V3_SAMPLE_32) == kOk &&
                 a->can_process_sample_size(pobj, V3_SAMPLE_64) == kOk &&
                 a->can_process_sample_size(pobj, 7) != kOk,
             "32- and 64-bit samples");
    r.expect(a->get_latency_samples(pobj) == 0 && a->get_tail_samples(pobj) == 0, "no latency, no tail");
}

// Runs two instances on the same input. One is bypassed for three blocks while the reference
// stands still; after that both have processed one block, so their next outputs must be equal. An
// extra processed block on either side would break that comparison.
void Vst3Format::checkBypass(Strip s, Report& r) {
    const int channels = channelsOf(s);
    constexpr std::uint32_t n = 256;
    std::vector<double> source[2];
    std::vector<float> fsource[2];
    for (int c = 0; c < 2; ++c)
        for (std::uint32_t i = 0; i < n; ++i) {
            // The second channel has twice the frequency of the first, so swapped channels would
            // show. Both are filled for a mono strip too, which uses only the first.
            source[c].push_back(std::sin(0.01 * (i + 1) * (c + 1)) * 0.9);
            // The 32-bit source is rounded here, once, so the bypassed float output can be
            // compared bit for bit with what went in.
            fsource[c].push_back(static_cast<float>(source[c].back()));
        }
    auto p = instance(s, r, 44100.0);
    auto reference = instance(s, r, 44100.0);
    if (!p || !reference)
        return;
    auto block64 = [&](Vst3Instance& x, bool inPlace) {
        // Fresh copies on each call: an in-place block writes over its input, and source has to
        // stay intact for later calls and comparisons.
        std::vector<double> in[2] = {source[0], source[1]},
                            out[2] = {std::vector<double>(n), std::vector<double>(n)};
        double* ins[2] = {in[0].data(), in[1].data()};
        // In place means that the output pointers are the input pointers; the out buffers then
        // stay unused.
        double* outs[2] = {inPlace ? ins[0] : out[0].data(), inPlace ? ins[1] : out[1].data()};
        x.process(ins, channels, outs, channels, n);
        // Channels stand one after the other, so sample i of channel c is at c * n + i, which is
        // how unchanged64 reads it.
        std::vector<double> result;
        for (int c = 0; c < channels; ++c)
            result.insert(result.end(), outs[c], outs[c] + n);
        return result;
    };
    auto unchanged64 = [&](const std::vector<double>& got) {
        // Compares bits and not values, so a zero that changed its sign on the way would count as
        // a change.
        for (int c = 0; c < channels; ++c)
            for (std::uint32_t i = 0; i < n; ++i)
                if (!sameBits(got[c * n + i], source[c][i]))
                    return false;
        return true;
    };
    // Besides the comparison, this brings both instances to the same point: one processed block
    // each before the bypass begins.
    const auto first = block64(*p, false);
    r.expect(first == block64(*reference, false), "two instances agree");
    // The change is queued at frame 100, yet the whole block is expected unchanged, including the
    // frames before it: the bypass applies to blocks, not from a frame on.
    p->queue(kBypassId, 1.0, 100);
    r.expect(unchanged64(block64(*p, false)), "a bypassed 64-bit block passes the input through unchanged");
    r.expect(unchanged64(block64(*p, true)), "in place too");
    {
        std::vector<float> in[2] = {fsource[0], fsource[1]},
                           out[2] = {std::vector<float>(n), std::vector<float>(n)};
        float* ins[2] = {in[0].data(), in[1].data()};
        float* outs[2] = {out[0].data(), out[1].data()};
        p->process(ins, channels, outs, channels, n);
        bool same = true;
        for (int c = 0; c < channels; ++c)
            for (std::uint32_t i = 0; i < n; ++i)
                same = same && sameBits(outs[c][i], fsource[c][i]);
        r.expect(same, "a bypassed 32-bit block passes the input through unchanged");
    }
    // The bypass is kept in the state, and a session reopened from it is bypassed in the
    // processor and in the controller.
    const Bytes bypassed = p->saveState();
    // The trailer follows the 88 bytes of the chunk and is there only while bypassed, as the last
    // expectation of this check confirms.
    r.expect(bypassed == bypassedState(defaultChunk()),
             "a bypassed state is the chunk and the bypassed trailer");
    // Uses a third instance, so that loading states does not disturb the two that are compared at
    // the end.
    if (auto reopened = instance(s, r, 44100.0)) {
        if (reopened->loadState(bypassed)) {
            r.expect(reopened->bypassShown() == true, "a bypassed state reopens bypassed in the controller");
            r.expect(unchanged64(block64(*reopened, false)),
                     "a bypassed state reopens bypassed in the processor");
            r.expect(reopened->saveState() == bypassed, "and saves back bypassed");
            // A state without the trailer (another format's, or one saved before) is not bypassed.
            r.expect(reopened->loadState(defaultChunk()) && reopened->bypassShown() == false &&
                         !unchanged64(block64(*reopened, false)) && reopened->saveState() == defaultChunk(),
                     "an 88-byte state switches the bypass off in processor and controller");
        } else {
            r.expect(false, "a third instance loads the bypassed state");
        }
    }
    // Off again: the strip resumes where it stopped, as if the bypassed blocks never came.
    p->queue(kBypassId, 0.0, 0);
    // The reference has run one block and so has p, not counting the bypassed ones. Any state that
    // moved on during the bypass would make this second block differ.
    r.expect(block64(*p, false) == block64(*reference, false),
             "after the bypass the strip resumes where it stopped");
    r.expect(p->saveState() == defaultChunk(), "a state saved unbypassed is the 88 bytes alone");
}

// The meters through the output parameter changes, one point per block at its last frame: the
// gain reduction above 0 dB only while the compressor reduces (a loud tone at Thresh 0.2; not
// at Thresh 1, nor in the inverse mode, nor bypassed), the output peak the block's largest
// sample in dBFS, measured on the audio. The state holds none of it.
void Vst3Format::checkMeters(Strip s, Report& r) {
    const int channels = channelsOf(s);
    constexpr std::uint32_t n = 256;
    const ExpectedMeter& reduction = kMeters[0];
    const ExpectedMeter& peak = kMeters[1];
    // Maps the normalised value of an output point back to dB: 0.25 of the gain reduction is 10
    // dB, 0.5 of the peak is -32 dB.
    const auto dB = [](const ExpectedMeter& m, double normalised) {
        return m.minimum + normalised * (m.maximum - m.minimum);
    };
    struct Case {
        const char* name;
        double thresh, invWet;
        bool bypass, reduces;
    };
    // The last three cases each change one setting of the first, so a missing gain reduction can
    // be put down to that setting alone.
    for (const Case& k :
         {Case{"compressing", 0.2, 1.0, false, true}, Case{"compressor out", 1.0, 1.0, false, false},
          Case{"inverse mode", 0.2, 0.2, false, false}, Case{"bypassed", 0.2, 1.0, true, false}}) {
        // A new instance for each case, so that no gain reduction or setting is carried over from
        // the case before.
        auto p = instance(s, r, 44100.0);
        if (!p)
            return;
        const std::string at = std::string(" (") + k.name + ")";
        p->queue(kThreshId, k.thresh, 0);
        p->queue(kInvWetId, k.invWet, 0);
        p->queue(kChaBusId, 0.5, 0);
        if (k.bypass)
            p->queue(kBypassId, 1.0, 0);
        // The largest reduction over all blocks, since the compressor may need time to act on the
        // tone.
        double most = 0.0;
        bool peaksAgree = true, everyBlock = true;
        // 300 blocks of 256 frames are 76800 frames, about 1.7 seconds at 44100 Hz.
        for (std::uint32_t call = 0; call < 300; ++call) {
            std::vector<float> in[2], out[2];
            for (int c = 0; c < 2; ++c) {
                out[c].assign(n, 0.0f);
                // The phase is taken from the running frame number call * n + i, so the tone goes
                // on without a jump between blocks; a jump would be a click in the measured
                // signal.
                for (std::uint32_t i = 0; i < n; ++i)
                    in[c].push_back(static_cast<float>(
                        0.7 * std::sin(2.0 * 3.14159265358979323846 * 440.0 * (call * n + i) / 44100.0)));
            }
            float* ins[2] = {in[0].data(), in[1].data()};
            float* outs[2] = {out[0].data(), out[1].data()};
            p->process(ins, channels, outs, channels, n);
            const auto gr = p->outputChanges.last(reduction.id);
            const auto pk = p->outputChanges.last(peak.id);
            // The last frame of a block of 256 is 255. A missing point is tested first, because
            // the later terms and the lines below read through both results.
            if (!gr || !pk || gr->first != static_cast<std::int32_t>(n - 1) ||
                pk->first != static_cast<std::int32_t>(n - 1)) {
                everyBlock = false;
                // One block without its points settles the matter, and there is no value to
                // measure for it.
                break;
            }
            most = std::max(most, dB(reduction, gr->second));
            // Measured over all channels together, since there is one peak meter for the strip,
            // and on the output the host received.
            float largest = 0.0f;
            for (int c = 0; c < channels; ++c)
                for (float v : out[c])
                    largest = std::max(largest, std::fabs(v));
            // A silent block would give minus infinity from the logarithm; the maximum turns that
            // into -70, the low end of the meter. A largest sample of 0.5 gives about -6.02 dB.
            const double expected = std::max(-70.0, 20.0 * std::log10(static_cast<double>(largest)));
            peaksAgree = peaksAgree && std::fabs(dB(peak, pk->second) - expected) < 1e-4;
        }
        r.expect(everyBlock, "both meters at the last frame of every block" + at);
        r.expect(peaksAgree, "the output peak is the block's largest sample in dBFS" + at);
        // Where nothing may be reduced the meter has to stay at exactly 0 through the whole run;
        // where the compressor works, more than 1 dB must show at some point.
        r.expect(k.reduces ? most > 1.0 : most == 0.0,
                 "gain reduction " + str(most) + " dB" + (k.reduces ? ", above 1 dB" : ", none") + at);
    }
    // The meters leave the state alone: after a block that moved them it is still the 88 bytes.
    if (auto p = instance(s, r, 44100.0)) {
        // The audio that comes out is not looked at, so both channels may share one buffer each
        // way.
        std::vector<float> in(n, 0.5f), out(n);
        float* ins[2] = {in.data(), in.data()};
        float* outs[2] = {out.data(), out.data()};
        p->process(ins, channels, outs, channels, n);
        r.expect(p->saveState() == defaultChunk(), "the state holds the controls alone");
    }
}

// Feeds states through streams that deliver little at a time, end early or fail. The loads build
// on each other: chunk is loaded first, and saveState() afterwards shows whether a later stream
// changed anything.
void Vst3Format::checkStreams(Strip s, Report& r) {
    auto p = instance(s, r, 48000.0);
    if (!p)
        return;
    v3_component** cobj = p->componentObject();
    v3_component* c = p->component();
    Bytes chunk(kStateBytes);
    // Gives each control a value of its own, from 0 for index 0 to 0.84 for index 21, so values in
    // the wrong place would not go unnoticed.
    for (const auto& e : kControls)
        putChunkValue(chunk, e.index, static_cast<float>(e.index) / 25.0f);
    MemoryStream slow(chunk);
    // A stream may hand over fewer bytes than asked for, so the loader has to go on reading until
    // it has them all.
    slow.step = 1;
    r.expect(c->set_state(cobj, slow.stream()) == kOk, "a state read one byte at a time loads");
    MemoryStream out;
    // Five does not divide 88 and does not fit the 4-byte values: 17 pieces make 85 bytes and a
    // last one of 3 remains, so pieces end in the middle of values.
    out.step = 5;
    r.expect(c->get_state(cobj, out.stream()) == kOk && out.bytes == chunk,
             "a state written five bytes at a time");
    MemoryStream failingOut;
    failingOut.step = 8;
    // Five pieces of 8 bytes get through before the failure, so the save fails part way and not on
    // its first write.
    failingOut.failAt = 40;
    r.expect(c->get_state(cobj, failingOut.stream()) != kOk, "a failing stream makes the save fail");
    // One byte less than a full state, the closest length that must still be refused.
    MemoryStream shortIn(Bytes(chunk.begin(), chunk.begin() + 87));
    r.expect(c->set_state(cobj, shortIn.stream()) != kOk, "a stream that ends before 88 bytes is refused");
    // Holds zeros where the loaded state has other values, so a load that applied the bytes before
    // the failure would show in the saveState() below.
    MemoryStream failingIn(Bytes(kStateBytes, 0));
    failingIn.step = 8;
    failingIn.failAt = 40;
    r.expect(c->set_state(cobj, failingIn.stream()) != kOk, "a stream that fails is refused");
    r.expect(p->saveState() == chunk, "refused states change nothing");
    Bytes longer = chunk;
    // Fills the rest with bytes that are no trailer. The read position checked below shows that
    // loading stops after the length of a trailer and does not run on to byte 200.
    longer.resize(200, 0x7F);
    MemoryStream longIn(longer);
    r.expect(c->set_state(cobj, longIn.stream()) == kOk &&
                 longIn.at == kStateBytes + kBypassedTrailer.size() && p->saveState() == chunk,
             "at most the chunk and a trailer are read; bytes that are no trailer are ignored");
    // The trailer, too, may come a byte at a time; a stream failing inside it gives the chunk alone.
    MemoryStream slowBypassed(bypassedState(chunk));
    slowBypassed.step = 1;
    r.expect(c->set_state(cobj, slowBypassed.stream()) == kOk && p->saveState() == bypassedState(chunk),
             "a bypassed state read one byte at a time loads bypassed");
    MemoryStream cutTrailer(bypassedState(chunk));
    cutTrailer.step = 4;
    // Fails four bytes into the trailer. The chunk is complete by then, so the load succeeds,
    // unlike a failure inside the chunk. The state loaded before was bypassed, so this also shows
    // the bypass being switched off.
    cutTrailer.failAt = kStateBytes + 4;
    r.expect(c->set_state(cobj, cutTrailer.stream()) == kOk && p->saveState() == chunk,
             "a stream failing inside the trailer loads the chunk, not bypassed");
    // A block of no frames carries parameter changes without audio.
    p->queue(21, 0.125, 0);
    p->flush();
    r.expect(p->lastResult == kOk && p->value(21) == 0.125, "a block of 0 frames hands over its changes");
}

// What careless or hostile hosts send: null buffers, directions and media that do not exist,
// values outside 0..1, texts longer than the 128 units a host's string normally holds, -0.
void Vst3Format::checkMisuse(Strip s, Report& r) {
    auto p = instance(s, r);
    if (!p)
        return;
    v3_edit_controller** obj = p->controllerObject();
    v3_edit_controller* c = p->controller();
    v3_component** cobj = p->componentObject();
    v3_component* comp = p->component();
    v3_audio_processor** pobj = p->processorObject();
    v3_audio_processor* a = p->processor();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    // Null out-pointers are refused, never written through.
    r.expect(c->get_parameter_string_for_value(obj, 0, 0.5, nullptr) == kInvalidArg,
             "a control's text into no buffer is refused");
    r.expect(c->get_parameter_string_for_value(obj, kBypassId, 1.0, nullptr) == kInvalidArg,
             "the bypass text into no buffer is refused");
    r.expect(comp->get_controller_class_id(cobj, nullptr) == kInvalidArg,
             "the controller's class ID into no buffer is refused");

    // Conversions keep 0..1; NaN gives the control's default (the bypass: off).
    struct Conversion {
        std::uint32_t id;
        double in, out;
    };
    // For these controls the position in kControls is the ID, so 9 and 21 give the defaults that
    // NaN must turn into.
    const double attack = static_cast<double>(kControls[9].defaultValue);
    const double fader = static_cast<double>(kControls[21].defaultValue);
    // Infinities go to the nearest end, while NaN has none and takes the default. The row with
    // -0.0 expects +0, which only a comparison of bits can tell apart.
    for (const Conversion& cv :
         {Conversion{9, -1.0, 0.0}, Conversion{9, 2.0, 1.0}, Conversion{9, nan, attack},
          Conversion{9, inf, 1.0}, Conversion{9, -inf, 0.0}, Conversion{9, 0.3, 0.3},
          Conversion{9, -0.0, 0.0}, Conversion{21, nan, fader}, Conversion{21, 1e300, 1.0},
          Conversion{kBypassId, nan, 0.0}, Conversion{kBypassId, 2.0, 1.0},
          Conversion{kBypassId, -1.0, 0.0}}) {
        // The same input goes through both directions, as plain and normalised values are equal
        // for controls and both forms of the bypass are 0 or 1.
        const double plain = c->normalised_parameter_to_plain(obj, cv.id, cv.in);
        const double normalised = c->plain_parameter_to_normalised(obj, cv.id, cv.in);
        r.expect(sameBits(plain, cv.out) && sameBits(normalised, cv.out),
                 "ID " + std::to_string(cv.id) + ": " + str(cv.in) + " converts to " + str(cv.out) +
                     ", got " + str(plain) + " and " + str(normalised));
    }

    // Bus queries answer only for audio buses, inputs and outputs, index 0.
    struct BusQuery {
        std::int32_t media, direction, index;
        bool exists;
    };
    // The first two rows exist; each of the others has one field wrong, so every field must be
    // checked on its own, negative numbers included.
    for (const BusQuery& q :
         {BusQuery{V3_AUDIO, V3_INPUT, 0, true}, BusQuery{V3_AUDIO, V3_OUTPUT, 0, true},
          BusQuery{V3_AUDIO, 5, 0, false}, BusQuery{V3_AUDIO, -1, 0, false},
          BusQuery{V3_EVENT, V3_INPUT, 0, false}, BusQuery{7, V3_OUTPUT, 0, false},
          BusQuery{V3_AUDIO, V3_INPUT, 1, false}, BusQuery{V3_AUDIO, V3_OUTPUT, -1, false}}) {
        const std::string at = " for media " + std::to_string(q.media) + ", direction " +
                               std::to_string(q.direction) + ", index " + std::to_string(q.index);
        // The count does not depend on an index, so rows that test a wrong index leave it out.
        if (q.index == 0)
            r.expect(comp->get_bus_count(cobj, q.media, q.direction) == (q.exists ? 1 : 0), "bus count" + at);
        v3_bus_info info{};
        r.expect((comp->get_bus_info(cobj, q.media, q.direction, q.index, &info) == kOk) == q.exists,
                 "bus info" + at);
        r.expect((comp->activate_bus(cobj, q.media, q.direction, q.index, 1) == kOk) == q.exists,
                 "bus activation" + at);
        // The arrangement call takes no media type, so a row with another medium would in truth
        // ask about an audio bus.
        if (q.media == V3_AUDIO) {
            v3_speaker_arrangement got = 0;
            r.expect((a->get_bus_arrangement(pobj, q.direction, q.index, &got) == kOk) == q.exists,
                     "bus arrangement" + at);
        }
    }

    // Typed texts are read whole, however long: the same rules as everywhere else.
    struct LongText {
        std::uint32_t id;
        std::string text;
        double value; // -1: refused
    };
    // In the third row the x is at position 128, just past a buffer of 128 units: cut off there,
    // the text would read as 0.25 and be accepted. In the first row a cut would leave only zeros.
    // Blanks at either end do no harm at any length.
    for (const LongText& t : {LongText{0, std::string(200, '0') + "0.5", 0.5},
                              LongText{0, "0.25" + std::string(296, ' ') + "x", -1.0},
                              LongText{0, "0.25" + std::string(124, ' ') + "x", -1.0},
                              LongText{0, "0.25" + std::string(296, ' '), 0.25},
                              LongText{0, std::string(300, ' ') + "0.75 eq", 0.75},
                              LongText{kBypassId, "On" + std::string(200, ' ') + "x", -1.0},
                              LongText{kBypassId, std::string(200, ' ') + "on", 1.0}}) {
        // Sized to the text plus its terminating zero, since these texts do not fit a v3_str_128.
        std::vector<std::int16_t> typed(t.text.size() + 1);
        utf16(typed.data(), typed.size(), t.text);
        double v = -7.0;
        const bool ok = c->get_parameter_value_for_string(obj, t.id, typed.data(), &v) == kOk;
        // Names the text by its length and its last four characters to keep the report readable.
        // This needs texts of at least four characters, which all the rows have.
        const std::string what = "a typed text of " + std::to_string(t.text.size()) + " characters ending '" +
                                 t.text.substr(t.text.size() - 4) + "'";
        r.expect(t.value < 0.0 ? !ok : (ok && v == t.value),
                 what + (t.value < 0.0 ? " is refused" : " reads as " + str(t.value)) + ", got " +
                     (ok ? str(v) : "refused"));
    }

    // The bypass reads On/Off in any case, with blanks around, and 1/0.
    struct Switch {
        const char* text;
        double value; // -1: refused
    };
    // Stricter than a value set by number: a normalised 0.7 counts as on, but of typed numbers
    // only 1 and 0 are taken, so "0.5" and "2" are refused. Blanks are allowed around the word,
    // not inside it.
    for (const Switch& sw : {Switch{"On", 1.0}, Switch{"Off", 0.0}, Switch{"on", 1.0}, Switch{"OFF", 0.0},
                             Switch{" oN ", 1.0}, Switch{"\toff\t", 0.0}, Switch{"1", 1.0}, Switch{"0", 0.0},
                             Switch{" 1 ", 1.0}, Switch{"", -1.0}, Switch{"onn", -1.0}, Switch{"o n", -1.0},
                             Switch{"2", -1.0}, Switch{"0.5", -1.0}, Switch{"yes", -1.0}}) {
        v3_str_128 typed{};
        utf16(typed, 128, sw.text);
        double v = -7.0;
        const bool ok = c->get_parameter_value_for_string(obj, kBypassId, typed, &v) == kOk;
        r.expect(sw.value < 0.0 ? !ok : (ok && v == sw.value),
                 std::string("the bypass text '") + sw.text + "' " +
                     (sw.value < 0.0 ? "is refused" : "reads as " + str(sw.value)));
    }

    // -0 reaches the controller as +0, set directly or through the component state.
    r.expect(c->set_parameter_normalised(obj, 2, -0.0) == kOk &&
                 sameBits(c->get_parameter_normalised(obj, 2), 0.0),
             "the controller stores -0 as +0");
    Bytes state = defaultChunk();
    putChunkValue(state, 4, -0.0f);
    MemoryStream in(state);
    // Compared by bits, because -0 == +0 holds and an ordinary comparison would pass either way.
    r.expect(c->set_component_state(obj, in.stream()) == kOk &&
                 sameBits(c->get_parameter_normalised(obj, 4), 0.0),
             "a component state holding -0 reaches the controller as +0");

    // A refused processing setup changes nothing: the processor keeps the last rate it took.
    const int channels = channelsOf(s);
    const Signal source(channels, 4096, 0);
    // Renders the same source through a given instance and returns the output. It works on a copy
    // because process() takes its inputs as non-const pointers.
    auto render = [&](Vst3Instance& x) {
        Signal out(channels, 4096, 0);
        Signal work = source;
        std::vector<double*> ins, outs;
        for (int ch = 0; ch < channels; ++ch) {
            ins.push_back(work.ch[static_cast<std::size_t>(ch)].data());
            outs.push_back(out.ch[static_cast<std::size_t>(ch)].data());
        }
        x.process(ins.data(), channels, outs.data(), channels, 4096);
        return out;
    };
    auto fast = instance(s, r, 96000.0);
    if (!fast)
        return;
    // The yardstick for the loop: a new instance at 96 kHz on its first block. Each instance below
    // renders once as well, so their outputs are comparable.
    const Signal expected = render(*fast);
    for (double bad : {0.0, -1.0, nan, inf, -inf}) {
        // A new instance for each bad rate, as one that had already rendered would no longer start
        // where the yardstick did.
        auto q = instance(s, r, 96000.0);
        if (!q)
            return;
        // VST3 allows a processing setup only while the component is inactive, so the refusal has
        // to come from the rate and not from the state.
        q->deactivate();
        // All but the rate is an ordinary setup, so the rate is the only ground for refusing it.
        v3_process_setup setup{V3_REALTIME, V3_SAMPLE_64, 8192, bad};
        r.expect(q->processor()->setup_processing(q->processorObject(), &setup) == kInvalidArg,
                 "a processing setup at " + str(bad) + " Hz is refused");
        // Set active directly and not through activate(), which takes a rate of its own and would
        // hide which rate the processor kept.
        q->component()->set_active(q->componentObject(), 1);
        r.expect(render(*q) == expected,
                 "after a refused setup at " + str(bad) + " Hz the strip runs at 96 kHz");
        // Undoes the direct activation in the same way, before the instance is destroyed at the
        // end of the pass.
        q->component()->set_active(q->componentObject(), 0);
    }
}

// The silence flags of the output: a channel's bit is set exactly when its block is all zeros,
// whatever the host left in the flags.
void Vst3Format::checkSilence(Strip s, Report& r) {
    const int channels = channelsOf(s);
    auto p = instance(s, r, 44100.0);
    if (!p)
        return;
    constexpr std::uint32_t n = 128;
    // One bit per channel, the lowest for the first: 0b11 for stereo, 0b1 for mono.
    const std::uint64_t all = channels == 2 ? 0b11 : 0b1;
    struct Block {
        const char* what;
        bool bypassed;
        double left, right; // every sample of the channel; left alone at index 5 takes `spot`
        // Lets a single sample differ from the rest of the left channel; rows that need no
        // exception repeat the value of left.
        double spot;
        std::uint64_t flags;
    };
    // Negative zeros count as silence. One sample of 1e-300 is enough to clear the left bit, which
    // leaves 0b10 in stereo and 0 in mono, so the test has to be for exact zeros and not for a
    // small level.
    const Block blocks[] = {
        {"a bypassed block of zeros", true, 0.0, 0.0, 0.0, all},
        {"a bypassed block of negative zeros", true, -0.0, -0.0, -0.0, all},
        {"a bypassed block with one tiny sample", true, 0.0, 0.0, 1e-300, all & ~std::uint64_t{1}},
        {"a bypassed block of a signal on the left", true, 0.25, 0.0, 0.25,
         std::uint64_t{channels == 2 ? 0b10u : 0u}},
        {"a processed block of the dithered silence", false, 0.0, 0.0, 0.0, 0},
    };
    // Two channels exist for a mono strip as well, because the last block of this check hands it
    // two outputs.
    std::vector<double> in[2] = {std::vector<double>(n), std::vector<double>(n)};
    std::vector<double> out[2] = {std::vector<double>(n), std::vector<double>(n)};
    double* ins[2] = {in[0].data(), in[1].data()};
    double* outs[2] = {out[0].data(), out[1].data()};
    // Past the glide-in, so a processed block carries the dither.
    for (int i = 0; i < 40; ++i)
        p->process(ins, channels, outs, channels, n);
    for (const Block& b : blocks) {
        p->setBypass(b.bypassed);
        std::fill(in[0].begin(), in[0].end(), b.left);
        std::fill(in[1].begin(), in[1].end(), b.right);
        // Must follow the fill above, which would overwrite it.
        in[0][5] = b.spot;
        p->process(ins, channels, outs, channels, n);
        bool zero = true;
        for (int c = 0; c < channels; ++c)
            zero = zero && std::all_of(out[c].begin(), out[c].end(), [](double x) { return x == 0.0; });
        r.expect(p->lastSilence == b.flags, std::string(b.what) + " gives silence flags " +
                                                std::to_string(b.flags) + ", got " +
                                                std::to_string(p->lastSilence));
        // Confirms the ground for expecting no flags in the processed row: its output does carry
        // something other than zeros.
        if (!b.bypassed)
            r.expect(!zero, "the dithered silence is not exactly zero");
    }
    // A block the strip cannot process (the wrong channel count) is silenced, and says so.
    p->process(ins, channels, outs, channels == 2 ? 1 : 2, n);
    // The flags follow the outputs the host passed, not the channels of the strip: one output for
    // the stereo strip gives 0b1, two for the mono strip give 0b11.
    r.expect(p->lastSilence == (channels == 2 ? 0b1u : 0b11u), "a silenced output says it is silent");
}

} // namespace

// The format object lives until runHost returns, which keeps the module and the lambdas of
// checks() valid for the whole run; the result becomes the exit code.
int main(int argc, char** argv) {
    Vst3Format format;
    return pluginhost::runHost(argc, argv, format);
}
