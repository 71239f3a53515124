local keys = {"volume", "speed", "lives", "level", "difficulty", "width", "height", "fullscreen"}
local lines = {}
for i = 0, SIZE - 1 do
  lines[#lines + 1] = keys[i % 8 + 1] .. math.floor(i / 8) .. " = " .. (i * 37) % 1000
end
local cfg, count = {}, 0
for _, line in ipairs(lines) do
  local p = line:find("=", 1, true)
  if p then
    local key = line:sub(1, p - 1):gsub("%s+$", "")
    local val = line:sub(p + 1):gsub("^%s+", "")
    if cfg[key] == nil then count = count + 1 end
    cfg[key] = tonumber(val)
  end
end
local total = 0
for i = 0, SIZE - 1 do
  local v = cfg[keys[i % 8 + 1] .. math.floor(i / 8)]
  if v then total = total + v end
end
return total + count * 1000000
