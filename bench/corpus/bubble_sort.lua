local n = SIZE
local a = {}
local r = 99
for i = 1, n do
  r = (r * 16807) % 2147483647
  a[i] = r % 5000
end
local swaps = 0
for i = 1, n - 1 do
  local swapped = false
  for j = 1, n - i do
    if a[j] > a[j + 1] then
      a[j], a[j + 1] = a[j + 1], a[j]
      swapped = true
      swaps = swaps + 1
    end
  end
  if not swapped then break end
end
return swaps + a[1] + a[n] * 10
