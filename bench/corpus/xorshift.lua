local hist = {}
for k = 0, 15 do hist[k] = 0 end
local r = 316050594
for i = 1, SIZE do
  r = (r ~ (r << 13)) & 0x7FFFFFFF
  r = r ~ (r >> 17)
  r = (r ~ (r << 5)) & 0x7FFFFFFF
  local b = r & 15
  hist[b] = hist[b] + 1
end
local total = 0
for k = 0, 15 do total = total + hist[k] * (k + 1) end
return total + (r & 1023)
