-- Loads the session, puts the Ferrovox VST3 plug-in first on the track with the controls in
-- FERROVOX_SET ("index=value,index=value"; "none" for no plug-in at all), switches off
-- everything else that could touch the signal (region and transport fades, both panners) and
-- exports the region's length as 32-bit float WAV to FERROVOX_OUT/render.wav with the preset
-- in ~/.config/ardour7/export/.
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend, "no Dummy backend")
backend:set_buffer_size(tonumber(os.getenv("FERROVOX_BLOCK")))
local s = load_session(os.getenv("FERROVOX_SESSION"), "render")
assert(s, "the session did not load")
s:cfg():set_use_region_fades(false)
s:cfg():set_use_transport_fades(false)
-- Bypasses a route's panner where it has one (a bus may come up without).
local function bypassPanner(route)
  if route:isnil() then
    return
  end
  local shell = route:panner_shell()
  if not shell:isnil() then
    shell:set_bypassed(true)
  end
end

local frames = 0
local found = false
for r in s:get_routes():iter() do
  local t = r:to_track()
  if not t:isnil() then
    for reg in t:playlist():region_list():iter() do
      local ar = reg:to_audioregion()
      ar:set_fade_in_active(false)
      ar:set_fade_out_active(false)
      assert(reg:position():samples() == 0, "the region starts at 0")
      frames = reg:length():samples()
    end
    if os.getenv("FERROVOX_SET") ~= "none" then
      local p = ARDOUR.LuaAPI.new_plugin(s, "Ferrovox", ARDOUR.PluginType.VST3, "")
      assert(not p:isnil(), "Ardour does not know the Ferrovox VST3 plug-in (scan cache)")
      assert(r:add_processor_by_index(p, 0, nil, true) == 0, "the plug-in was not added")
      for index, value in string.gmatch(os.getenv("FERROVOX_SET"), "(%d+)=([%d.]+)") do
        assert(ARDOUR.LuaAPI.set_processor_param(p, tonumber(index), tonumber(value)))
      end
    end
    bypassPanner(r)
    found = true
  end
end
assert(found and frames > 0, "no track with a region")
bypassPanner(s:master_out())
local e = s:simple_export()
assert(e:set_preset("8e2b7c41-5f3a-4d6e-b9c8-1a2d3e4f5b6c"), "the export preset is missing")
e:set_folder(os.getenv("FERROVOX_OUT"))
e:set_name("render")
e:set_range(0, frames)
assert(e:run_export(), "the export failed")
print("exported " .. frames .. " frames")
close_session()
quit()
