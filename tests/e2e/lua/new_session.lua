-- Makes a new session on the Dummy backend with one MIDI track named "Synth" whose instrument
-- is the plug-in, then saves it. Run by ardour7-lua; the driver passes everything in the
-- environment: E2E_SESSION_DIR, E2E_SESSION_NAME, E2E_PLUGIN (the name the plug-in reports),
-- E2E_RATE.
local dir = assert(os.getenv("E2E_SESSION_DIR"), "E2E_SESSION_DIR is not set")
local name = assert(os.getenv("E2E_SESSION_NAME"), "E2E_SESSION_NAME is not set")
local plugin = assert(os.getenv("E2E_PLUGIN"), "E2E_PLUGIN is not set")
local rate = tonumber(os.getenv("E2E_RATE") or "48000")

local function fail(code, text)
  print("E2E FAIL: " .. text)
  os.exit(code)
end

if not create_session(dir, name, rate) then fail(2, "create_session refused " .. dir) end
print("E2E session", Session:name(), "rate", Session:sample_rate(), "block",
      Session:get_block_size(), "backend", AudioEngine:current_backend_name())

-- Headless Ardour only reads the plug-in cache; if the scan did not index us, say so plainly.
local listed = false
for info in ARDOUR.LuaAPI.list_plugins():iter() do
  if info.type == ARDOUR.PluginType.LXVST and info.name == plugin then listed = true end
end
if not listed then fail(3, "'" .. plugin .. "' is not in Ardour's plug-in cache") end

local info = ARDOUR.LuaAPI.new_plugin_info(plugin, ARDOUR.PluginType.LXVST)
if info:isnil() then fail(3, "no plug-in info for '" .. plugin .. "'") end
local midi_in = ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1)
local audio_out = ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2)
local tracks = Session:new_midi_track(midi_in, audio_out, true, info, nil, nil, 1, "Synth",
                                      ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true)
if tracks:size() ~= 1 then fail(4, "new_midi_track made " .. tracks:size() .. " tracks") end
local instrument = tracks:front():nth_plugin(0)
if instrument:isnil() then fail(5, "the track has no instrument") end
print("E2E instrument", instrument:name())

-- Ardour connects a new track to the master bus from a helper thread, which may not have run
-- before the save; the track is connected here so that the saved session always plays.
local outputs = tracks:front():output()
local master = Session:master_out():input()
for i = 0, 1 do
  local port = outputs:audio(i)
  if not port:connected() then port:connect(master:audio(i):name()) end
  if not port:connected() then fail(6, port:name() .. " is not connected to the master bus") end
end

Session:save_state("", false, false, false, false, false)
close_session()
print("E2E OK")
