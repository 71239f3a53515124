local b = {}
local lines = 0
for i = 0, SIZE - 1 do
  local pts = (i * 7) % 100
  b[#b + 1] = "Player " .. i .. ": " .. pts .. " pts"
  if pts >= 50 then b[#b + 1] = " *" end
  b[#b + 1] = "; "
  if i % 10 == 9 then
    b[#b + 1] = "| "
    lines = lines + 1
  end
end
return #table.concat(b) + lines * 1000000
