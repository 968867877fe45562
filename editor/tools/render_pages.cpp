// ombrexa-pages: renders the editor's three pages offscreen, exactly as the window draws them,
// to PNG files: with the "init" program (page1.png, page2.png, setup.png) and with a factory
// program (the same names with the program's name added). The screenshots in docs/screenshots
// are made with it, at the size OMBREXA_UI_SCALE asks for (the names then end in "-150" or
// "-200"):
//
//   build/editor/ombrexa-pages docs/screenshots ["SEQ Sync Pattern"]
//   OMBREXA_UI_SCALE=2 build/editor/ombrexa-pages docs/screenshots
//
// With --chunk it renders the state a host saved instead (the chunk's bytes as the host got
// them from effGetChunk), restored as a host restores a project, to page1-chunk.png and so on:
// what the editor must show in that host after the restore.
//
//   build/editor/ombrexa-pages FOLDER --chunk FILE
#include <cairo.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "editor/kolvane_editor.h"
#include "shell/kolvane.h"
#include "tools/font_cache_leaks.h"
#include "tools/output_folder.h"
#include "tools/version.h"

namespace {

using namespace ombrexa;

VstIntPtr quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  return opcode == audioMasterVersion ? kVstVersion : 0;
}

// "SEQ Sync Pattern" -> "seq-sync-pattern".
std::string fileStem(const std::string& name) {
  std::string stem;
  for (char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
      stem += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!stem.empty() && stem.back() != '-') {
      stem += '-';
    }
  }
  while (!stem.empty() && stem.back() == '-') stem.pop_back();
  return stem;
}

// Shows each page in turn through the page switches, as a user would, and writes it.
bool writePages(KolvaneEditor& editor, const std::string& folder, const std::string& suffix) {
  const char* names[] = {"page1", "page2", "setup"};
  for (int page = 0; page < 3; ++page) {
    if (page == 1) editor.getPageSelect(0)->onMouseDown({{}, kLButton});
    if (page == 2) editor.getSetupSwitch(1)->onMouseDown({{}, kLButton});
    editor.idle();
    const std::string path = folder + "/" + names[page] + suffix + ".png";
    if (cairo_surface_write_to_png(editor.getFrame()->getImage(), path.c_str()) !=
        CAIRO_STATUS_SUCCESS) {
      std::fprintf(stderr, "ombrexa-pages: cannot write %s\n", path.c_str());
      return false;
    }
    std::printf("%s\n", path.c_str());
  }
  return true;
}

constexpr const char* kUsage =
    "usage: ombrexa-pages FOLDER [FACTORY PROGRAM NAME]\n"
    "       ombrexa-pages FOLDER --chunk FILE\n"
    "Renders the editor's three pages offscreen into FOLDER (made, with its parents, when it is\n"
    "missing): page1.png, page2.png and setup.png with the \"init\" program, then the same\n"
    "pages with the factory program (default \"SEQ Sync Pattern\"), its name added to the file\n"
    "names (page1-seq-sync-pattern.png, ...). At 150 and 200 % (OMBREXA_UI_SCALE) the names\n"
    "end in -150 or -200.\n"
    "  --chunk FILE  render the state a host saved (the bytes of its chunk) instead, to\n"
    "                page1-chunk.png, page2-chunk.png and setup-chunk.png\n"
    "  -h, --help  show this text\n"
    "  --version   show the program's version\n";

}  // namespace

// The pages after the instrument restored a saved chunk, at the sample rate a host sets first.
int renderChunk(Kolvane& instrument, KolvaneEditor& editor, const std::string& folder,
                const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> chunk((std::istreambuf_iterator<char>(in)), {});
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "ombrexa-pages: cannot read %s\n", path.c_str());
    return 2;
  }
  instrument.setSampleRate(48000.0f);
  if (chunk.empty() ||
      instrument.setChunk(chunk.data(), static_cast<VstInt32>(chunk.size()), false) == 0) {
    std::fprintf(stderr, "ombrexa-pages: %s is not a state chunk\n", path.c_str());
    return 2;
  }
  editor.openOffscreen();
  const bool written = writePages(editor, folder, "-chunk");
  editor.close();
  return written ? 0 : 1;
}

int main(int argc, char** argv) {
  const std::string first = argc >= 2 ? argv[1] : "";
  if (first == "-h" || first == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (first == "--version") {
    ombrexa::tools::printVersion("ombrexa-pages");
    return 0;
  }
  const bool fromChunk = argc == 4 && std::string(argv[2]) == "--chunk";
  if (argc < 2 || argc > 3 + (fromChunk ? 1 : 0) || first.starts_with("-")) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string folder = first;
  const std::string wanted = argc == 3 ? argv[2] : "SEQ Sync Pattern";
  Kolvane instrument(quietHost);
  new KolvaneEditor(instrument);
  auto* editor = dynamic_cast<KolvaneEditor*>(instrument.getEditor());
  if (editor == nullptr) return 1;
  std::string error;
  if (!tools::makeFolder(folder, error)) {
    std::fprintf(stderr, "ombrexa-pages: %s\n", error.c_str());
    return 1;
  }
  if (fromChunk) return renderChunk(instrument, *editor, folder, argv[3]);

  VstInt32 program = -1;
  for (VstInt32 n = 0; n < Kolvane::kNumPrograms; ++n) {
    char name[kVstMaxProgNameLen + 1] = {};
    instrument.getProgramNameIndexed(0, n, name);
    if (wanted == name) program = n;
  }
  if (program < 0) {
    std::fprintf(stderr, "ombrexa-pages: no factory program \"%s\"\n", wanted.c_str());
    return 2;
  }

  const std::string size =
      editor->getDensity() == 0
          ? ""
          : "-" + std::to_string(static_cast<int>(std::lround(editor->getScale() * 100.0)));
  editor->openOffscreen();
  if (!writePages(*editor, folder, size)) return 1;
  editor->close();
  instrument.setProgram(program);
  editor->openOffscreen();
  if (!writePages(*editor, folder, "-" + fileStem(wanted) + size)) return 1;
  editor->close();
  return 0;
}
