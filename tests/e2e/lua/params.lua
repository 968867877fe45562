-- Loads the session, optionally selects one of the instrument's programs and edits
-- parameters through the plug-in's controls, writes every parameter value as the plug-in
-- reports it, and saves the session. Environment: E2E_SESSION_DIR, E2E_SESSION_NAME,
-- E2E_VALUES_OUT (file written: one line "index hex-float" per parameter), and optionally
-- E2E_PROGRAM (program number to select first), E2E_EDITS ("index=value,index=value") and
-- E2E_BEFORE_OUT (the values after the program, before the edits, in the same form). For the
-- LV2 instrument: E2E_PLUGIN_TYPE=LV2 and E2E_PRESET_SUFFIX (how the program's preset URI
-- ends); it takes port values at its cycles, so the script lets the engine run
-- E2E_WAIT_CYCLES cycles after the preset and after the edits.
local dir = assert(os.getenv("E2E_SESSION_DIR"))
local name = assert(os.getenv("E2E_SESSION_NAME"))
local out_path = assert(os.getenv("E2E_VALUES_OUT"))
local program = os.getenv("E2E_PROGRAM")
local edits = os.getenv("E2E_EDITS") or ""
local kind = ARDOUR.PluginType[os.getenv("E2E_PLUGIN_TYPE") or "LXVST"]
local wait_cycles = tonumber(os.getenv("E2E_WAIT_CYCLES") or "0")

local function fail(code, text)
  print("E2E FAIL: " .. text)
  os.exit(code)
end

-- How far the script got, for the driver's report when Ardour dies: on stderr, which is
-- not buffered.
local function stage(text)
  io.stderr:write("E2E stage: " .. text .. "\n")
end

-- The engine runs the plug-in every cycle even with the transport stopped; waits (at most
-- 10 s) until it has run E2E_WAIT_CYCLES cycles from now.
local function wait_for_cycles()
  if wait_cycles <= 0 then return end
  local from = AudioEngine:processed_samples()
  local needed = wait_cycles * Session:get_block_size()
  for _ = 1, 200 do
    if AudioEngine:processed_samples() - from >= needed then return end
    ARDOUR.LuaAPI.usleep(50000)
  end
  fail(6, "the engine ran no " .. wait_cycles .. " cycles within 10 s")
end

local function work()
  if not load_session(dir, name) then fail(2, "load_session refused " .. dir) end
  stage("session loaded")
  local route = Session:route_by_name("Synth")
  if route:isnil() then fail(3, "no track named Synth") end
  local instrument = route:nth_plugin(0)
  if instrument:isnil() then fail(3, "the track has no instrument") end
  local plugin = instrument:to_insert():plugin(0)

  if program then
    -- Ardour lists a VST instrument's programs as presets whose URI ends in the number.
    local wanted = os.getenv("E2E_PRESET_SUFFIX") or string.format(":%04d", tonumber(program))
    local chosen = nil
    for preset in ARDOUR.LuaAPI.new_plugin_info(plugin:name(), kind)
        :get_presets(false):iter() do
      if preset.uri:sub(-#wanted) == wanted then chosen = preset end
    end
    if not chosen then fail(4, "no preset for program " .. program) end
    if not plugin:load_preset(chosen) then fail(4, "load_preset " .. chosen.uri .. " failed") end
    print("E2E program: " .. chosen.uri .. " = " .. chosen.label)
    -- The LV2 instrument takes the ports as it finds them at its first cycle after a preset's
    -- state: edits wait for that cycle.
    wait_for_cycles()
  end

  -- The control's value is read from the plug-in itself (its getParameter), not from a copy
  -- Ardour keeps: a step cascade inside the instrument shows up here.
  local function write_values(path)
    local file = assert(io.open(path, "w"))
    for index = 0, plugin:parameter_count() - 1 do
      local value = ARDOUR.LuaAPI.get_processor_param(instrument, index, false)
      file:write(string.format("%d %a\n", index, value))
    end
    file:close()
  end

  if os.getenv("E2E_BEFORE_OUT") then write_values(os.getenv("E2E_BEFORE_OUT")) end

  for index, value in edits:gmatch("(%d+)=([^,]+)") do
    if not ARDOUR.LuaAPI.set_processor_param(instrument, tonumber(index), tonumber(value)) then
      fail(5, "set_processor_param " .. index .. " " .. value .. " refused")
    end
  end

  wait_for_cycles()
  write_values(out_path)

  Session:save_state("", false, false, false, false, false)
  stage("session saved")
end

work()
-- The session's objects that the script held (tracks, ports, plug-ins) must be released
-- while the session still exists: the interpreter's final collection runs after the
-- session is gone, and their destructors would then read freed memory.
collectgarbage()
collectgarbage()
stage("closing the session")
close_session()
stage("session closed")
print("E2E OK")
