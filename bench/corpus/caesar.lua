local byte, char = string.byte, string.char
local plain = string.upper(string.rep("Meet me at the old mill at dawn, bring 3 torches! ", SIZE))
local n = #plain
local b = {}
for i = 1, n do
  local k = byte(plain, i)
  if k >= 65 and k <= 90 then b[i] = char((k - 65 + 7) % 26 + 65) else b[i] = char(k) end
end
local coded = table.concat(b)
local sum = 0
b = {}
for i = 1, n do
  local k = byte(coded, i)
  sum = sum + k
  if k >= 65 and k <= 90 then b[i] = char((k - 65 + 19) % 26 + 65) else b[i] = char(k) end
end
local wrong = 0
if table.concat(b) ~= plain then wrong = 1 end
return sum + wrong * 1000000000
