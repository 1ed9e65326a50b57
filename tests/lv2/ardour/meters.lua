-- The LV2 plug-in's meters in Ardour, headless: a session with one stereo track monitoring the
-- Dummy backend's sine input through the stereo strip. Prints whether the meter ports exist
-- (output parameters with their names) and, after a second of playing, what they read with the
-- compressor hard at work (Thresh 0) and with it out (Thresh 1), one "meter ..." line each.
-- Environment: FERROVOX_SESSION (a folder to create), FERROVOX_URI, FERROVOX_GR_PORT and
-- FERROVOX_PEAK_PORT (the meters' port indices), FERROVOX_THRESH_PORT.
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend, "no Dummy backend")
backend:set_device_name("Sine Wave")
local s = create_session(os.getenv("FERROVOX_SESSION"), "meters", 44100)
assert(s, "the session was not created")
local tracks = s:new_audio_track(2, 2, nil, 1, "Strip", ARDOUR.PresentationInfo.max_order,
                                 ARDOUR.TrackMode.Normal, true)
local route = nil
for t in tracks:iter() do
  t:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
  route = t
end
assert(route, "no track")
local p = ARDOUR.LuaAPI.new_plugin(s, os.getenv("FERROVOX_URI"), ARDOUR.PluginType.LV2, "")
assert(not p:isnil(), "Ardour does not find the Ferrovox LV2 plug-in")
assert(route:add_processor_by_index(p, 0, nil, true) == 0, "the plug-in was not added")
local insert = p:to_insert()
local plugin = insert:plugin(0)
local gr = tonumber(os.getenv("FERROVOX_GR_PORT"))
local peak = tonumber(os.getenv("FERROVOX_PEAK_PORT"))
local thresh = tonumber(os.getenv("FERROVOX_THRESH_PORT"))
-- get_processor_param counts control ports, inputs and outputs alike: the meters follow the controls.
local grControl = tonumber(os.getenv("FERROVOX_CONTROLS"))
local peakControl = grControl + 1
for _, port in ipairs({gr, peak}) do
  local desc = ARDOUR.ParameterDescriptor()
  local _, t = plugin:get_parameter_descriptor(port, desc)
  print(string.format("port %d output=%s name=%s", port, tostring(plugin:parameter_is_output(port)),
                      t[2].label))
end
local function settle(value)
  assert(ARDOUR.LuaAPI.set_processor_param(p, thresh, value))
  ARDOUR.LuaAPI.usleep(1500000)
  print(string.format("meter thresh=%g gain_reduction=%.3f output_peak=%.3f", value,
                      ARDOUR.LuaAPI.get_processor_param(p, grControl, false),
                      ARDOUR.LuaAPI.get_processor_param(p, peakControl, false)))
end
s:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
settle(0.0)
settle(1.0)
s:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(300000)
close_session()
quit()
