local parts = {}
for i = 0, SIZE - 1 do parts[#parts + 1] = "Level " .. (i % 13) .. " racecar, stats! " end
local text = table.concat(parts)
local n = #text
local b, vowels = {}, 0
for i = n, 1, -1 do
  local c = text:sub(i, i)
  b[#b + 1] = c
  if c == "a" or c == "e" or c == "i" or c == "o" or c == "u" then vowels = vowels + 1 end
end
local rev = table.concat(b)
local same = 0
for i = 1, n do
  if rev:byte(i) == text:byte(i) then same = same + 1 end
end
return vowels + same * 1000000
