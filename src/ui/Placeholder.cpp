// Placeholder so the folder builds before its first class lands; removed then.
