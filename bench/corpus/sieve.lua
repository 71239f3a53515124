local n = 30000
local count, last = 0, 0
local composite = {}
for rep = 1, SIZE do
  for i = 1, n do composite[i] = false end
  for i = 2, math.floor(math.sqrt(n)) do
    if not composite[i] then
      for j = i * i, n - 1, i do composite[j] = true end
    end
  end
  for i = 2, n - 1 do
    if not composite[i] then
      count = count + 1
      last = i
    end
  end
end
return count * 100000 + last
