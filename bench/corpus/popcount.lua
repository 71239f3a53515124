local total = 0
for i = 0, SIZE - 1 do
  local v = (i * 20011 + 12345) & 0x7FFFFFFF
  local k, c1 = v, 0
  while k ~= 0 do
    k = k & (k - 1)
    c1 = c1 + 1
  end
  local c2 = v - ((v >> 1) & 0x55555555)
  c2 = (c2 & 0x33333333) + ((c2 >> 2) & 0x33333333)
  c2 = (c2 + (c2 >> 4)) & 0x0F0F0F0F
  c2 = c2 + (c2 >> 8)
  c2 = (c2 + (c2 >> 16)) & 63
  if c1 == c2 then total = total + c1 else total = total - 1000000 end
end
return total
