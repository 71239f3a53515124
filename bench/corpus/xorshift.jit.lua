local band, bxor, lshift, rshift = bit.band, bit.bxor, bit.lshift, bit.rshift
local hist = {}
for k = 0, 15 do hist[k] = 0 end
local r = 316050594
for i = 1, SIZE do
  r = band(bxor(r, lshift(r, 13)), 0x7FFFFFFF)
  r = bxor(r, rshift(r, 17))
  r = band(bxor(r, lshift(r, 5)), 0x7FFFFFFF)
  local b = band(r, 15)
  hist[b] = hist[b] + 1
end
local total = 0
for k = 0, 15 do total = total + hist[k] * (k + 1) end
return total + band(r, 1023)
