local width = 24
local lines, longest, chars = 0, 0, 0
for i = 0, SIZE - 1 do
  local text = "The keeper of the old gate says: you may pass at dawn, traveller " .. (i % 97) .. "."
  local line = ""
  for word in text:gmatch("[^ ]+") do
    if line ~= "" and #line + 1 + #word > width then
      lines = lines + 1
      chars = chars + #line
      longest = math.max(longest, #line)
      line = ""
    end
    if line == "" then line = word else line = line .. " " .. word end
  end
  if line ~= "" then
    lines = lines + 1
    chars = chars + #line
    longest = math.max(longest, #line)
  end
end
return lines * 1000000 + chars * 10 + longest
