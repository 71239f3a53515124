local parts = {}
for i = 0, SIZE - 1 do parts[#parts + 1] = "12+foo*(345-bar_" .. (i % 10) .. ")/6 " end
local text = table.concat(parts)
local byte = string.byte
local sum, names, ops, num, innum, namelen = 0, 0, 0, 0, false, 0
for i = 1, #text do
  local k = byte(text, i)
  if k >= 48 and k <= 57 and namelen == 0 then
    num = num * 10 + (k - 48)
    innum = true
  else
    if innum then
      sum = sum + num
      num = 0
      innum = false
    end
    if (k >= 97 and k <= 122) or k == 95 or (namelen > 0 and k >= 48 and k <= 57) then
      namelen = namelen + 1
    else
      if namelen > 0 then
        names = names + namelen
        namelen = 0
      end
      if k == 43 or k == 45 or k == 42 or k == 47 or k == 40 or k == 41 then ops = ops + 1 end
    end
  end
end
return sum + names * 1000 + ops * 1000000
