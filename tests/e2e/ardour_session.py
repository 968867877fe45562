"""What the end-to-end test reads and writes in Ardour 7's files: the MIDI region in a saved
session, the export preset, and the plug-in's state chunk that Ardour keeps in the session."""
import base64
import os
import shutil
import struct
import time
import xml.etree.ElementTree as ET

# Ardour 7 counts time in superclock ticks; a session names its rate in the tempo map.
DEFAULT_SUPERCLOCK = 282240000

EXPORT_FORMAT_ID = "3f0c59a2-6d1e-4c77-8a40-0e2e0000f10a"
EXPORT_PRESET_ID = "3f0c59a2-6d1e-4c77-8a40-0e2e0000f10b"


def session_file(session_dir, name):
    return os.path.join(session_dir, name + ".ardour")


def _superclock(root):
    tempo_map = root.find("TempoMap")
    if tempo_map is not None and tempo_map.get("superclocks-per-second"):
        return int(tempo_map.get("superclocks-per-second"))
    return DEFAULT_SUPERCLOCK


def add_midi_region(session_dir, name, track, smf_path, seconds):
    """Places the SMF as one region at the start of the track's playlist and makes the
    session range 0..seconds. Ardour's Lua interface cannot make a MIDI source, so this
    writes the elements Ardour 7.3 itself writes for one."""
    path = session_file(session_dir, name)
    tree = ET.parse(path)
    root = tree.getroot()
    clock = _superclock(root)
    next_id = int(root.get("id-counter"))
    source_id, region_id, range_id = (str(next_id + k) for k in range(3))
    root.set("id-counter", str(next_id + 3))

    route = next((r for r in root.iter("Route") if r.get("name") == track), None)
    if route is None:
        raise ValueError(f"no track named {track} in {path}")
    playlist = next((p for p in root.find("Playlists")
                     if p.get("id") == route.get("midi-playlist")), None)
    if playlist is None:
        raise ValueError(f"track {track} has no MIDI playlist in {path}")

    file_name = os.path.basename(smf_path)
    folder = os.path.join(session_dir, "interchange", root.get("name"), "midifiles")
    os.makedirs(folder, exist_ok=True)
    shutil.copyfile(smf_path, os.path.join(folder, file_name))
    ET.SubElement(root.find("Sources"), "Source", {
        "name": file_name, "type": "midi", "flags": "Writable,CanRename", "id": source_id,
        "take-id": "", "origin": ""})

    length = round(seconds * clock)
    region = {
        "name": os.path.splitext(file_name)[0], "type": "midi", "id": region_id,
        "start": "b0", "length": f"a{length}@a0", "sync-position": "b0",
        "ancestral-start": "b0", "ancestral-length": "a0@a0", "stretch": "1", "shift": "1",
        "layering-index": "0", "tags": "", "contents": "0", "first-edit": "nothing",
        "source-0": source_id, "master-source-0": source_id, "opaque": "1"}
    for flag in ("muted", "locked", "video-locked", "automatic", "whole-file", "import",
                 "external", "sync-marked", "left-of-split", "right-of-split", "hidden",
                 "position-locked", "valid-transients"):
        region[flag] = "0"
    ET.SubElement(playlist, "Region", region)

    locations = root.find("Locations")
    for location in list(locations):
        if "IsSessionRange" in location.get("flags", ""):
            locations.remove(location)
    ET.SubElement(locations, "Location", {
        "id": range_id, "name": "session", "start": "a0", "end": f"a{length}",
        "flags": "IsSessionRange", "locked": "0", "cue": "0",
        "timestamp": str(int(time.time()))})
    tree.write(path, encoding="UTF-8", xml_declaration=True)


def track_feeds_master(session_dir, name, track):
    """True when both audio outputs of the track are connected to the master bus's inputs in
    the saved session."""
    root = ET.parse(session_file(session_dir, name)).getroot()
    wanted = {(f"{track}/audio_out {n}", f"Master/audio_in {n}") for n in (1, 2)}
    found = {(port.get("name"), c.get("other")) for port in root.iter("Port")
             for c in port.findall("Connection")}
    return wanted <= found


def install_export_preset(config_dir):
    """Writes a WAV export preset into Ardour's configuration: 32-bit float at the session's
    rate, no dither, no normalisation, no silence trimmed or added, file named by the
    export's name alone."""
    folder = os.path.join(config_dir, "ardour7", "export")
    os.makedirs(folder, exist_ok=True)

    spec = ET.Element("ExportFormatSpecification", {
        "name": "e2e float", "id": EXPORT_FORMAT_ID, "with-cue": "false", "with-toc": "false",
        "upload": "false", "command": "", "analyse": "false", "reimport": "false"})
    ET.SubElement(spec, "Encoding", {"id": "F_WAV", "type": "T_Sndfile", "extension": "wav",
                                     "name": "WAV", "has-sample-format": "true",
                                     "channel-limit": "256"})
    ET.SubElement(spec, "SampleRate", {"rate": "1"})  # 1: the session's own rate
    ET.SubElement(spec, "SRCQuality", {"quality": "SRC_SincBest"})
    options = ET.SubElement(spec, "EncodingOptions")
    for key, value in (("sample-format", "SF_Float"), ("dithering", "D_None"),
                       ("tag-metadata", "false"), ("tag-support", "false"),
                       ("broadcast-info", "false")):
        ET.SubElement(options, "Option", {"name": key, "value": value})
    processing = ET.SubElement(spec, "Processing")
    ET.SubElement(processing, "Normalize", {"enabled": "false", "target": "0"})
    silence = ET.SubElement(processing, "Silence")
    for end in ("Start", "End"):
        part = ET.SubElement(silence, end)
        ET.SubElement(part, "Trim", {"enabled": "false"})
        add = ET.SubElement(part, "Add", {"enabled": "false"})
        ET.SubElement(add, "Duration", {"format": "Timecode", "hours": "0", "minutes": "0",
                                        "seconds": "0", "frames": "0"})
    ET.ElementTree(spec).write(os.path.join(folder, "e2e.format"), encoding="UTF-8",
                               xml_declaration=True)

    preset = ET.Element("ExportPreset", {"id": EXPORT_PRESET_ID, "name": "e2e float"})
    ET.SubElement(preset, "ExportFormat", {"id": EXPORT_FORMAT_ID})
    names = ET.SubElement(preset, "ExportFilename")
    ET.SubElement(names, "Folder", {"relative": "1", "path": "export"})
    for field in ("label", "session", "snapshot", "revision"):
        ET.SubElement(names, "Field", {"name": field, "enabled": "0"})
    ET.SubElement(names, "Field", {"name": "timespan", "enabled": "1"})
    ET.SubElement(names, "Field", {"name": "time", "enabled": "0", "value": "T_None"})
    ET.SubElement(names, "Field", {"name": "date", "enabled": "0", "value": "D_None"})
    ET.ElementTree(preset).write(os.path.join(folder, "e2e.preset"), encoding="UTF-8",
                                 xml_declaration=True)
    return EXPORT_PRESET_ID


def _chunk_element(root):
    for processor in root.iter("Processor"):
        if processor.get("type") == "lxvst":
            state = processor.find("lxvst")
            if state is not None and state.find("chunk") is not None:
                return state.find("chunk")
    return None


def read_chunk(session_dir, name):
    """(program attribute, chunk bytes) of the first VST plug-in in the session file."""
    element = _chunk_element(ET.parse(session_file(session_dir, name)).getroot())
    if element is None:
        raise ValueError("the session holds no plug-in chunk")
    return int(element.get("program")), base64.b64decode(element.text)


def write_chunk(session_dir, name, chunk):
    """Replaces the chunk bytes of the first VST plug-in in the session file."""
    path = session_file(session_dir, name)
    tree = ET.parse(path)
    element = _chunk_element(tree.getroot())
    if element is None:
        raise ValueError("the session holds no plug-in chunk")
    element.text = base64.b64encode(chunk).decode("ascii")
    tree.write(path, encoding="UTF-8", xml_declaration=True)
