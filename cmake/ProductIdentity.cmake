# Ferrovox's identity: every name, vendor string, code, ID and URI that a host, a bundle or a
# session sees. This file is the one place they are written. The build reads the values here
# (Info.plist, bundle names) and engine/ProductIdentity.h.in hands them to every shell and tool.
# The version is the project's (the top-level CMakeLists.txt); nothing else restates it.
# Changing a code or ID here breaks saved sessions in every host: they identify plug-ins by them.

set(FERROVOX_VENDOR "quillstone")
set(FERROVOX_VENDOR_URL "https://quillstone.example/")
set(FERROVOX_PRODUCT "Ferrovox")
set(FERROVOX_PRODUCT_STRING "quillstone Ferrovox")
set(FERROVOX_MONO_PRODUCT "Ferrovox Mono")
set(FERROVOX_DESCRIPTION "Console channel strip (stereo)")
set(FERROVOX_MONO_DESCRIPTION "Console channel strip, every channel on its own")

# VST 2.4: the unique ID (four characters, the first in the most significant byte) and the
# vendor version the plug-in reports; the vendor version is fixed, not the project version.
set(FERROVOX_VST_UNIQUE_ID "fvq8")
set(FERROVOX_VST_VENDOR_VERSION 1000)

# LV2 plug-in URIs, and the base of the custom unit URIs the Turtle files declare.
set(FERROVOX_LV2_URI "https://quillstone.example/plugins/ferrovox")
set(FERROVOX_LV2_MONO_URI "https://quillstone.example/plugins/ferrovox-mono")
set(FERROVOX_LV2_UNIT_BASE "https://quillstone.example/plugins/units#")

# Audio Unit registration: component type, manufacturer and subtypes, bundle identifier prefix
# (the vendor's domain reversed, as the CLAP IDs).
set(FERROVOX_AU_TYPE "aufx")
set(FERROVOX_AU_MANUFACTURER "Frvx")
set(FERROVOX_AU_SUBTYPE "Fvst")
set(FERROVOX_AU_MONO_SUBTYPE "Fvmn")
set(FERROVOX_AU_BUNDLE_ID_PREFIX "example.quillstone.audiounit.")

# CLAP plug-in IDs (reverse domain names of the vendor's domain).
set(FERROVOX_CLAP_ID "example.quillstone.ferrovox")
set(FERROVOX_CLAP_MONO_ID "example.quillstone.ferrovox-mono")

# VST3 class IDs, each as four 32-bit words in the order of its text form: the processor (audio
# module) and the edit controller of the stereo and of the mono strip.
set(FERROVOX_VST3_PROCESSOR_CID "0x6291964C, 0xA6CD3E48, 0xEFBCBA3B, 0xE9287FDB")
set(FERROVOX_VST3_CONTROLLER_CID "0x6714F3C2, 0x93CAF3D2, 0x6354CB6E, 0xC79DFF2C")
set(FERROVOX_VST3_MONO_PROCESSOR_CID "0xF6187CE6, 0x2C85C5B1, 0x54ED5149, 0xFFDC653E")
set(FERROVOX_VST3_MONO_CONTROLLER_CID "0x09095BC0, 0x4A2F7A91, 0x2FC1E843, 0xC88E4E0A")
# The ID of the VST3 bypass parameter: the four-character code 'byps', far above the controls'
# stable IDs (0, 1, 2, ...) and below 2^31 (the IDs hosts keep for themselves).
set(FERROVOX_VST3_BYPASS_ID "byps")
