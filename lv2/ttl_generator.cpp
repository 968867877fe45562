// ombrexa-lv2-ttl: writes the bundle's Turtle files from the parameter table and the factory
// bank, so that no port, default or preset is ever kept by hand.
//
//   ombrexa-lv2-ttl OUTPUT_FOLDER DSP_BINARY [--ui UI_BINARY]
//
// It writes manifest.ttl (the plug-in, its presets and, with --ui, the editor), ombrexa_i.ttl
// (the plug-in's ports) and presets.ttl (the 129 factory programs, each with its port values
// and its state chunk). Numbers carry 9 significant digits, which give back every float
// exactly.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include "core/factory_bank.h"
#include "core/instrument_core.h"
#include "lv2/protocol.h"

namespace ombrexa::lv2 {

namespace {

// Turns the parameter table and the factory bank into three Turtle texts and writes them to the
// output folder. The run function checks the arguments and that the port symbols differ, loads the
// factory programs into one InstrumentCore, then builds and writes the files in turn, stopping at
// the first that fails. The text builders share small helpers for URIs, numbers, quoted strings,
// symbols and base64, so a port or preset is spelled the same wherever it appears. The preset text
// needs the loaded core and moves it from program to program as it goes.
constexpr const char* kPrefixes =
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix log: <http://lv2plug.in/ns/ext/log#> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
    "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix rsz: <http://lv2plug.in/ns/ext/resize-port#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix time: <http://lv2plug.in/ns/ext/time#> .\n"
    "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
    "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n\n";

// The notify port's smallest buffer: every value message of a refresh, a program and both
// halves' readings fit into one cycle.
constexpr int kNotifyMinimumSize = 16384;

std::string uri(const char* text) { return std::string("<") + text + ">"; }

// A float as a Turtle number that reads back as the same float.
std::string number(float value) {
  // Nine digits with a sign, a point and an exponent take 15 characters, as in -1.23456789e-38, so
  // 32 leaves room to spare.
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  std::string s = text;
  // A whole value such as 1 prints as "1", which Turtle reads as an integer; the added ".0" makes
  // it a decimal. 0.25 has its point and 1e-05 its exponent, so both stay as they are.
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

// Escapes the two characters that would end or alter a Turtle string: A"B becomes "A\"B". Line
// breaks pass through as they are and this short form of string may not hold one, so the names
// must be free of them.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// "VC1 Fre" becomes "vc1_fre": lower case, everything but letters and digits an underscore.
std::string symbolOf(std::int32_t index) {
  const ParamName name = paramName(index);
  std::string symbol;
  for (const char* c = name.text; *c != 0; ++c) {
    // The character tests are undefined for negative values, which a plain char can hold for bytes
    // above 127; the cast keeps them within 0..255.
    const auto u = static_cast<unsigned char>(*c);
    symbol += std::isalnum(u) ? static_cast<char>(std::tolower(u)) : '_';
  }
  return symbol;
}

// Packs three bytes into 24 bits and writes them as four 6-bit letters. Bytes missing at the end
// count as zero and their letters become '=': the single byte 0x4D gives "TQ==". The 816 bytes of
// a state chunk divide evenly by three, so they make 1088 letters with no padding.
std::string base64(const unsigned char* data, std::size_t size) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < size; i += 3) {
    const std::uint32_t a = data[i];
    const std::uint32_t b = i + 1 < size ? data[i + 1] : 0;
    const std::uint32_t c = i + 2 < size ? data[i + 2] : 0;
    const std::uint32_t triple = (a << 16) | (b << 8) | c;
    out += kAlphabet[(triple >> 18) & 63];
    out += kAlphabet[(triple >> 12) & 63];
    out += i + 1 < size ? kAlphabet[(triple >> 6) & 63] : '=';
    out += i + 2 < size ? kAlphabet[triple & 63] : '=';
  }
  return out;
}

// Program 7 gives the URI ending in "#preset-007". The manifest and the preset file both build the
// URI here: a preset announced in one must be described under the same URI in the other.
std::string presetUri(std::int32_t program) {
  char text[8];
  std::snprintf(text, sizeof text, "%03d", static_cast<int>(program));
  return std::string("<") + kPresetPrefix + text + ">";
}

// Hosts read the manifest first to learn what the bundle holds, so it only announces the plug-in,
// presets and editor and points to the details with rdfs:seeAlso. The binary names go in as
// relative URIs without escaping, so they must be valid between angle brackets as given.
std::string manifest(const std::string& binary, const std::string& uiBinary) {
  std::ostringstream out;
  out << kPrefixes;
  out << uri(kPluginUri) << "\n  a lv2:Plugin, lv2:InstrumentPlugin ;\n  lv2:binary <" << binary
      << "> ;\n  rdfs:seeAlso <ombrexa_i.ttl> .\n\n";
  for (std::int32_t p = 0; p < kProgramCount; ++p) {
    out << presetUri(p) << "\n  a pset:Preset ;\n  lv2:appliesTo " << uri(kPluginUri)
        << " ;\n  rdfs:seeAlso <presets.ttl> .\n\n";
  }
  if (!uiBinary.empty()) {
    out << uri(kPluginUri) << " ui:ui " << uri(kUiUri) << " .\n\n";
    // The portNotification entry asks the host to pass the atoms of the notify port on to the UI.
    // It finds the port by symbol, which must stay the one pluginDescription gives it.
    out << uri(kUiUri) << "\n  a ui:X11UI ;\n  ui:binary <" << uiBinary << "> ;\n"
        << "  lv2:requiredFeature urid:map, ui:idleInterface ;\n"
        << "  lv2:optionalFeature ui:parent, ui:resize, ui:touch ;\n"
        << "  lv2:extensionData ui:idleInterface ;\n"
        << "  ui:portNotification [\n    ui:plugin " << uri(kPluginUri)
        << " ;\n    lv2:symbol \"notify\" ;\n    ui:protocol atom:eventTransfer\n  ] .\n";
  }
  return out.str();
}

std::string pluginDescription() {
  std::ostringstream out;
  out << kPrefixes;
  out << uri(kStateChunkUri) << "\n  a rdf:Property ;\n  rdfs:label \"chunk\" ;\n"
      << "  rdfs:comment \"The instrument's whole state: the current program's 97 values, its "
         "number and its name, 816 bytes.\" ;\n"
      << "  rdfs:range atom:Chunk .\n\n";
  out << "<" << kPluginUri << "#out>\n  a pg:StereoGroup, pg:OutputGroup ;\n"
      << "  lv2:symbol \"out\" ;\n  rdfs:label \"Output\" .\n\n";
  out << uri(kPluginUri) << "\n  a lv2:Plugin, lv2:InstrumentPlugin, doap:Project ;\n"
      << "  doap:name \"Ombrexa I\" ;\n"
      << "  doap:maintainer [ foaf:name \"Vorsquell\" ] ;\n"
      << "  lv2:minorVersion 2 ;\n  lv2:microVersion 0 ;\n"
      << "  lv2:requiredFeature urid:map ;\n"
      << "  lv2:optionalFeature lv2:hardRTCapable, log:log ;\n"
      << "  lv2:extensionData state:interface ;\n"
      << "  lv2:port [\n"
      << "    a lv2:InputPort, atom:AtomPort ;\n"
      << "    atom:bufferType atom:Sequence ;\n"
      << "    atom:supports midi:MidiEvent, time:Position, atom:Object ;\n"
      << "    lv2:designation lv2:control ;\n"
      << "    lv2:index " << kPortEventsIn << " ;\n"
      << "    lv2:symbol \"events_in\" ;\n    lv2:name \"Events in\"\n  ] , [\n"
      << "    a lv2:OutputPort, atom:AtomPort ;\n"
      << "    atom:bufferType atom:Sequence ;\n"
      << "    atom:supports atom:Object ;\n"
      << "    lv2:designation lv2:control ;\n"
      << "    rsz:minimumSize " << kNotifyMinimumSize << " ;\n"
      << "    lv2:index " << kPortNotify << " ;\n"
      << "    lv2:symbol \"notify\" ;\n    lv2:name \"Notify\"\n  ] , [\n"
      << "    a lv2:OutputPort, lv2:AudioPort ;\n"
      << "    lv2:index " << kPortOutLeft << " ;\n"
      << "    lv2:symbol \"out_1\" ;\n    lv2:name \"Out 1\" ;\n"
      << "    pg:group <" << kPluginUri << "#out> ;\n    lv2:designation pg:left\n  ] , [\n"
      << "    a lv2:OutputPort, lv2:AudioPort ;\n"
      << "    lv2:index " << kPortOutRight << " ;\n"
      << "    lv2:symbol \"out_2\" ;\n    lv2:name \"Out 2\" ;\n"
      << "    pg:group <" << kPluginUri << "#out> ;\n    lv2:designation pg:right\n  ]";
  // The parameter ports continue the list of the four fixed ports, so parameter 0 is port 4. Each
  // entry begins with the comma that parts it from the one before, and the full stop after the
  // loop ends the whole statement.
  for (std::int32_t i = 0; i < kParamCount; ++i) {
    out << " , [\n    a lv2:InputPort, lv2:ControlPort ;\n"
        << "    lv2:index " << portOfParameter(i) << " ;\n"
        << "    lv2:symbol \"" << symbolOf(i) << "\" ;\n"
        << "    lv2:name " << quoted(paramName(i).text) << " ;\n"
        << "    lv2:default " << number(initialValue(i)) << " ;\n"
        << "    lv2:minimum 0.0 ;\n    lv2:maximum 1.0";
    // The entry is still open after lv2:maximum, so this can add one more property before the
    // bracket closes.
    if (paramInfo(i).display == ParamDisplay::onOff) out << " ;\n    lv2:portProperty lv2:toggled";
    out << "\n  ]";
  }
  out << " .\n";
  return out.str();
}

// Describes each program twice over, as port values and as the state chunk. The core is not const
// because the loop selects programs in it; it is left on the last one.
std::string presets(InstrumentCore& core) {
  std::ostringstream out;
  out << kPrefixes;
  for (std::int32_t p = 0; p < kProgramCount; ++p) {
    // Must come first: the stored values and the chunk read below are those of the program
    // selected here.
    core.setProgram(p);
    out << presetUri(p) << "\n  a pset:Preset ;\n  lv2:appliesTo " << uri(kPluginUri) << " ;\n"
        << "  rdfs:label " << quoted(InstrumentCore::getFactoryProgramName(p)) << " ;\n"
        << "  lv2:port";
    // Port values are matched to ports by symbol, so they must come from the same symbolOf as the
    // port descriptions.
    for (std::int32_t i = 0; i < kParamCount; ++i) {
      out << (i == 0 ? " [\n" : " , [\n") << "    lv2:symbol \"" << symbolOf(i)
          << "\" ;\n    pset:value " << number(core.getStoredValue(i)) << "\n  ]";
    }
    out << " ;\n  state:state [\n    " << uri(kStateChunkUri) << " \""
        << base64(static_cast<const unsigned char*>(core.getChunkData()),
                  static_cast<std::size_t>(InstrumentCore::kChunkSize))
        << "\"^^xsd:base64Binary\n  ] .\n\n";
  }
  return out.str();
}

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  // Closing flushes what is still buffered, so a failure such as a full disk shows in the stream
  // state only after this. Testing before it could report a cut file as written.
  file.close();
  if (!file) {
    std::cerr << "ombrexa-lv2-ttl: cannot write " << path << "\n";
    return false;
  }
  return true;
}

}  // namespace

// Returns 0 when all three files were written, 1 when symbols clash or a file fails, and 2 for
// wrong arguments. The output folder must exist already, as opening a file does not create it.
int run(int argc, char** argv) {
  if (argc != 3 && !(argc == 5 && std::strcmp(argv[3], "--ui") == 0)) {
    std::cerr << "usage: ombrexa-lv2-ttl OUTPUT_FOLDER DSP_BINARY [--ui UI_BINARY]\n";
    return 2;
  }
  const std::string folder = argv[1];
  const std::string binary = argv[2];
  const std::string uiBinary = argc == 5 ? argv[4] : "";

  // Symbols must differ within a plug-in, yet symbolOf can fold two names into one: "A B" and
  // "A-B" both give "a_b". This is found before any file is touched.
  std::set<std::string> symbols;
  for (std::int32_t i = 0; i < kParamCount; ++i) {
    if (!symbols.insert(symbolOf(i)).second) {
      std::cerr << "ombrexa-lv2-ttl: two parameters share the symbol " << symbolOf(i) << "\n";
      return 1;
    }
  }

  InstrumentCore core;
  core.loadFactoryPrograms();
  // The && stops at the first failure; files written before it stay in the folder.
  const bool written = writeFile(folder + "/manifest.ttl", manifest(binary, uiBinary)) &&
                       writeFile(folder + "/ombrexa_i.ttl", pluginDescription()) &&
                       writeFile(folder + "/presets.ttl", presets(core));
  return written ? 0 : 1;
}

}  // namespace ombrexa::lv2

int main(int argc, char** argv) { return ombrexa::lv2::run(argc, argv); }
