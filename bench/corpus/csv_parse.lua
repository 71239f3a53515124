local n = SIZE
local lines = {}
for i = 0, n - 1 do
  lines[#lines + 1] = "item" .. i .. "," .. (i % 50) .. "," .. (i % 9) .. "." .. (i % 10) .. "," .. (i * 3)
end
local total = 0
for _, text in ipairs(lines) do
  local line = text .. ","
  local col, start = 0, 1
  while true do
    local p = line:find(",", start, true)
    if not p then break end
    local field = line:sub(start, p - 1)
    if col > 0 then total = total + tonumber(field) * col else total = total + #field end
    start = p + 1
    col = col + 1
  end
end
return math.floor(total * 10)
